#pragma once
// The microphone's echo cancellation as one unit with its reference: a record stream on the
// monitor of the output device (what the speaker plays: our tones and replay, and whatever
// other programs play), and the EchoCanceller that takes that out of the microphone.
//
// Threading: connect, cork and destroy on the UI thread (each takes the main loop lock);
// processNear() runs in the microphone's read callback on the main loop thread. The
// reference's read callback runs on that same thread, so the canceller's far-end queue is
// shared without locks or atomics; nothing on that thread allocates or locks.
//
// Alignment: the canceller pairs the two streams' samples by when each was captured, as their
// timing snapshots tell it (see echo_canceller.h), so neither stream's delivery in bursts on a
// busy machine moves the pairing. Clock drift: the two devices may run on different clocks; the
// capture times then part slowly, and once they differ by more than a few milliseconds for a
// second the canceller moves its pairing and learns the echo path again. The test servers run
// every device on one clock, so this has been exercised only by the canceller's unit tests,
// not against two real devices.
//
// Usage (inside the capture):
//   auto echo = std::make_unique<EchoPath>(connection, micRate, referenceRate, [&] { endCapture(); },
//                                          [&](std::span<const float> chunk) { queue.tryPush(chunk); });
//   echo->begin(lock, monitorSourceName);  // then wait until !echo->starting()
//   echo->confirm(lock, settled);
//   echo->processNear(micStream, block);  // cleaned chunks reach onChunk, from either callback
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/audio/capture_format.h"
#include "core/audio/resampler.h"
#include "core/echo/echo_canceller.h"
#include "platform/pulse_connection.h"

namespace larkline {

class EchoPath {
 public:
  // micRate: the microphone stream's rate; referenceRate: the monitor's. onFailed runs on the
  // main loop thread when the reference stream fails or ends. onChunk gets every finished
  // 16 kHz chunk of the cleaned microphone, on the main loop thread, in order.
  EchoPath(std::shared_ptr<PulseConnection> connection, double micRate, double referenceRate,
           std::function<void()> onFailed, std::function<void(std::span<const float>)> onChunk);
  ~EchoPath();  // disconnects the reference under the lock
  EchoPath(const EchoPath&) = delete;
  EchoPath& operator=(const EchoPath&) = delete;

  // UI thread, lock held: opens the reference on the monitor source; it runs once starting()
  // is false and confirm() passes. Throws AudioError.
  void begin(PulseConnection::Lock& lock, const std::string& monitorSource);
  bool starting() const;  // with the lock held
  // settled: the wait for the start ended before its timeout. Throws AudioError with the cause.
  void confirm(PulseConnection::Lock& lock, bool settled);
  // UI thread, lock held: pauses or resumes the reference. A resumed unit starts over (the
  // echo path learned before the pause may no longer hold).
  bool cork(PulseConnection::Lock& lock, bool paused);
  // The same in two steps for a task: the operation to await (null when the reference does not
  // run), and, after it succeeded, corked() with the lock held.
  pa_operation* startCork(PulseConnection::Lock& lock, bool paused);
  void corked(PulseConnection::Lock& lock, bool paused);

  // Main loop thread: takes a block of the microphone (its own rate). Cleaned chunks reach
  // onChunk as soon as the reference's samples for them are there, now or in a later callback.
  void processNear(pa_stream* mic, std::span<const float> block) noexcept;

  const std::string& referenceName() const { return referenceName_; }

 private:
  static void onRead(pa_stream* s, std::size_t, void* self);
  static void onState(pa_stream* s, void* self);
  void pullReference() noexcept;
  void updateTiming(pa_stream* mic) noexcept;
  void handOn(std::span<const float> cleaned) noexcept;

  std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  std::function<void()> onFailed_;
  std::function<void(std::span<const float>)> onChunk_;
  Resampler nearResampler_;
  Resampler farResampler_;
  EchoCanceller canceller_;
  // 16 kHz samples each resampler has given, and how many of them came before the canceller's
  // sample 0 (its last reset).
  std::int64_t nearOut_ = 0, farOut_ = 0;
  std::int64_t nearBase_ = 0, farBase_ = 0;
  std::vector<float> chunk_;  // 16 kHz output gathered into the capture's chunk length
  std::size_t filled_ = 0;
  std::string referenceName_;
};

}  // namespace larkline
