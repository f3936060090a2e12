#pragma once
// What the monitor controller needs of live input: opening the microphone or the computer's
// own sound, and, for an open input, stopping it and pausing it for HOLD. The PulseAudio layer
// implements these ports; controller tests fake them.
//
// Interface thread only: every call, every continuation, and every chunk handed to the
// handler, which receives 2048-sample mono 16 kHz chunks moved in, in order, one at a time.
//
//   CaptureOpening opened = co_await source.openMicrophone("default", false, onChunk, onEnded);
//   if (!opened.handle) show(opened.failure);
//   co_await opened.handle->suspend();  // HOLD: nothing is delivered meanwhile
//   co_await opened.handle->stop();     // no chunk arrives after this completes
#include <QCoroTask>
#include <functional>
#include <memory>
#include <string>

#include "control/monitor/port_result.h"
#include "core/audio/capture_format.h"
#include "core/values/language.h"

namespace larkline {

using ChunkHandler = std::function<void(Chunk)>;
// The input ended by itself (its device went away, the server was lost); the text says why.
// Called at most once, on the interface thread, after the last chunk; the handle is stopped.
using CaptureEndHandler = std::function<void(std::string reason)>;

// One open input.
class CaptureHandle {
 public:
  virtual ~CaptureHandle() = default;  // destroying an open handle stops it

  // Tears the input down. Never fails; a second call does nothing. Samples of an unfinished
  // chunk are discarded and no chunk is delivered once it has completed.
  virtual QCoro::Task<> stop() = 0;
  // Pauses the input with its resampler state intact; what arrives meanwhile is never seen.
  virtual QCoro::Task<PortResult> suspend() = 0;
  virtual QCoro::Task<PortResult> resume() = 0;
};

// The result of an open: a handle, or the failure's text.
struct CaptureOpening {
  std::unique_ptr<CaptureHandle> handle;  // set on success
  std::string failure;                    // the failure's text when there is no handle
  // The failure is that there is no microphone: the input asked for, or the system's default
  // input, is what an output plays. The controller words it in the interface language.
  bool noMicrophone = false;
  // How much later than the raw microphone the handle's samples come (the echo canceller's
  // delay while it cleans them): a latency measured on the raw microphone leaves it out.
  double addedDelaySeconds = 0;
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;

  // deviceId "" and "default" mean the system's default input; any other id must exist (no
  // falling back to another device) and neither may be an output's monitor (noMicrophone).
  // echoCancel takes what the output device plays out of the microphone's signal; without it
  // the signal is passed on untouched.
  virtual QCoro::Task<CaptureOpening> openMicrophone(std::string deviceId, bool echoCancel,
                                                     ChunkHandler onChunk, CaptureEndHandler onEnded) = 0;
  // What the computer plays, always without echo cancellation. The failure texts of an
  // unsupported or silent monitor are worded in `language`.
  virtual QCoro::Task<CaptureOpening> openSystemAudio(Language language, ChunkHandler onChunk,
                                                      CaptureEndHandler onEnded) = 0;
};

}  // namespace larkline
