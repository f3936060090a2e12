#pragma once
// Live input: a record stream on a PulseAudio source, converted on the audio thread to mono
// 16 kHz chunks of 2048 samples and delivered one by one, in order, on the UI thread.
//
// Threading: open, suspend, resume, stop and destroy on the UI thread; onChunk and onEnded run on
// the UI thread. The audio thread only reads from the stream, resamples into a preallocated
// working buffer and copies each finished chunk into a preallocated queue slot: it never
// allocates, locks or throws. The UI thread makes the receiver's own array from the slot.
//
// Usage:
//   auto capture = openMicrophone(pulse, [&](Chunk c) { controller.handleChunk(std::move(c)); },
//                                 state.inputDeviceId.get(), state.echoCancel().get());
//   capture->suspend();   // HOLD: nothing captured meanwhile is ever delivered
//   capture->resume();
//   capture->stop();      // or destroy it; no chunk is delivered afterwards
#include <QCoroTask>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio/capture_format.h"
#include "core/latency/stream_offset.h"
#include "core/lifetime/life_token.h"
#include "core/values/language.h"

namespace larkline {

class PulseConnection;
class CaptureStream;

using ChunkCallback = std::function<void(Chunk)>;
// The capture ended by itself (its device went away, the server died); the text says why.
using CaptureEndCallback = std::function<void(const std::string& reason)>;

struct CaptureRequest {
  std::string sourceName;  // a PulseAudio source name; empty: the server's default source
  // A monitor source: what it records is cancelled from this stream in-process. Empty: the
  // input is passed on untouched.
  std::string echoReference;
  // A named source is captured only while it exists (the stream fails instead of moving to
  // another source); the default capture follows the server's default source.
  // Keep the server's timing up to date, for timingSnapshot() (latency measurement).
  bool timed = false;
};

// One open input (the CaptureHandle): owns its stream, resampler and queue; nothing is shared
// between captures.
class Capture {
  struct Key {
    explicit Key() = default;
  };

 public:
  explicit Capture(Key);
  ~Capture();  // stop()
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Tears the stream down; never fails, may be called more than once. Samples of an unfinished
  // chunk and chunks not yet delivered are discarded.
  void stop() noexcept;
  // Pauses capture with the resampler state intact; input arriving meanwhile is never seen.
  // Throws AudioError with the reason when the capture has stopped or the server does not
  // confirm (the caller logs it as "ctx suspend/resume failed:").
  void suspend();
  void resume();
  // The same as tasks, for the window: the UI thread goes on while the server answers, and a
  // server that does not answer fails them after the connection's timeout.
  QCoro::Task<> suspendAsync();
  QCoro::Task<> resumeAsync();
  bool suspended() const { return suspended_; }

  double inputRate() const;  // the source's own rate, which the stream runs at
  // How much later than the source captured it a sample reaches the chunks: the echo
  // canceller's delay when it cleans the input, else 0. A latency measured on the raw
  // microphone leaves it out.
  double addedDelaySeconds() const;
  const std::string& sourceName() const { return sourceName_; }  // the source opened
  std::uint32_t streamIndex() const;                             // the server's index of the record stream
  // The latest timing snapshot: when the first delivered sample was captured, in microseconds
  // of the server's clock, as the server told it then, and when it told it. Asks for a fresh
  // one at once, for the next call (see Player::timingSnapshot). Only for a CaptureRequest
  // with `timed`; empty before the first timing update.
  std::optional<TimingSnapshot> timingSnapshot() const;
  // Finished chunks that found the queue to the UI thread full and were dropped (the UI thread
  // did not run for several seconds).
  std::uint64_t droppedChunks() const;

 private:
  friend std::unique_ptr<Capture> openCapture(const std::shared_ptr<PulseConnection>&, const CaptureRequest&,
                                              ChunkCallback, CaptureEndCallback);
  friend QCoro::Task<std::unique_ptr<Capture>> openCaptureAsync(std::shared_ptr<PulseConnection>,
                                                                CaptureRequest, ChunkCallback,
                                                                CaptureEndCallback);
  static std::unique_ptr<Capture> make(const std::shared_ptr<PulseConnection>& connection, double rate,
                                       double referenceRate, ChunkCallback onChunk,
                                       CaptureEndCallback onEnded);
  QCoro::Task<> corkAsync(bool paused);
  void deliver();  // UI thread, on wake

  std::shared_ptr<PulseConnection> connection_;
  std::unique_ptr<CaptureStream> stream_;
  ChunkCallback onChunk_;
  CaptureEndCallback onEnded_;
  std::string sourceName_;
  bool suspended_ = false;
  // Set once the open has completed: an end seen while a task still opens the streams is
  // left to that task (its stream must not be destroyed under it) and handled afterwards.
  bool opened_ = false;
  LifeToken life_;  // ended by stop()
};

// Opens a record stream for the request, at the source's own rate, float32 mono (the server
// mixes a multi-channel source down). Throws AudioError when the server cannot be reached, the
// named source does not exist or the stream does not start.
std::unique_ptr<Capture> openCapture(const std::shared_ptr<PulseConnection>& connection,
                                     const CaptureRequest& request, ChunkCallback onChunk,
                                     CaptureEndCallback onEnded = {});

// The same as a task (see PulseConnection's tasks): the window's way to open an input.
QCoro::Task<std::unique_ptr<Capture>> openCaptureAsync(std::shared_ptr<PulseConnection> connection,
                                                       CaptureRequest request, ChunkCallback onChunk,
                                                       CaptureEndCallback onEnded = {});

// The request for the microphone deviceId, with the checks openMicrophone makes (no echo
// cancellation). Throws AudioError / NoMicrophoneError as openMicrophone does.
CaptureRequest microphoneRequest(PulseConnection& connection, std::string_view deviceId);
QCoro::Task<CaptureRequest> microphoneRequestAsync(std::shared_ptr<PulseConnection> connection,
                                                   std::string deviceId);

// The microphone: deviceId "" or "default" is the server's default source; any other id must
// name an existing source ("input device not found: <id>" otherwise), and a device that goes
// away ends the capture instead of falling back to another one. With echoCancellation, what
// outputDeviceId plays is taken out of the microphone in-process (see EchoPath); the two
// streams start, pause and stop together.
std::unique_ptr<Capture> openMicrophone(const std::shared_ptr<PulseConnection>& connection,
                                        ChunkCallback onChunk, std::string_view deviceId,
                                        bool echoCancellation, CaptureEndCallback onEnded = {},
                                        std::string_view outputDeviceId = {});

QCoro::Task<std::unique_ptr<Capture>> openMicrophoneAsync(std::shared_ptr<PulseConnection> connection,
                                                          ChunkCallback onChunk, std::string deviceId,
                                                          bool echoCancellation,
                                                          CaptureEndCallback onEnded = {},
                                                          std::string outputDeviceId = {});

// The monitor of the output device ("" or "default": the server's default output) that echo
// cancellation takes as its reference. Throws AudioError when there is none.
std::string echoReferenceOf(PulseConnection& connection, std::string_view outputDeviceId);

QCoro::Task<std::string> echoReferenceOfAsync(std::shared_ptr<PulseConnection> connection,
                                              std::string outputDeviceId);

// What the computer plays: the monitor of the default output, echo cancellation off. Fails with
// the "not supported" text in `language` when the default output has no monitor, and with the
// "no audio track" text when the monitor delivers no stream.
std::unique_ptr<Capture> openSystemAudio(const std::shared_ptr<PulseConnection>& connection,
                                         ChunkCallback onChunk, Language language,
                                         CaptureEndCallback onEnded = {});

QCoro::Task<std::unique_ptr<Capture>> openSystemAudioAsync(std::shared_ptr<PulseConnection> connection,
                                                           ChunkCallback onChunk, Language language,
                                                           CaptureEndCallback onEnded = {});

}  // namespace larkline
