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
// Delay: at every read of the microphone the bulk delay is set from the two streams' latencies (how long
// the microphone's samples take to reach us, less how long the reference's do); the adaptive
// filter covers the output device's own latency and the acoustic path (up to its tail).
// Clock drift: the two devices may run on different clocks. The canceller's far queue absorbs
// it: a reference running ahead is cut back to the delay, one falling behind is padded with
// silence, and the filter re-adapts after each such step. The test servers run every device
// on one clock, so this has been exercised only by the canceller's unit tests, not against
// two real devices.
//
// Usage (inside the capture):
//   auto echo = std::make_unique<EchoPath>(connection, micRate, [&] { endCapture(); });
//   echo->begin(lock, monitorSourceName);  // then wait until !echo->starting()
//   echo->confirm(lock, settled);
//   echo->processNear(micStream, block, [&](std::span<const float> chunk) { queue.tryPush(chunk); });
#include <pulse/pulseaudio.h>

#include <algorithm>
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
  // main loop thread when the reference stream fails or ends.
  EchoPath(std::shared_ptr<PulseConnection> connection, double micRate, double referenceRate,
           std::function<void()> onFailed);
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

  // Main loop thread: cleans a block of the microphone (its own rate) and hands on every
  // finished 16 kHz chunk as the plain capture does.
  template <class OnChunk>
  void processNear(pa_stream* mic, std::span<const float> block, OnChunk&& onChunk) noexcept {
    updateDelay(mic);
    nearResampler_.process(block, [&](std::span<const float> tenMs) noexcept {
      std::copy(tenMs.begin(), tenMs.end(), block10_.begin());
      canceller_.process(block10_);
      // A chunk is not a whole number of blocks: a block may end one chunk and start the next.
      std::size_t done = 0;
      while (done < block10_.size()) {
        const std::size_t n = std::min(block10_.size() - done, chunk_.size() - filled_);
        std::copy_n(block10_.begin() + static_cast<std::ptrdiff_t>(done), n,
                    chunk_.begin() + static_cast<std::ptrdiff_t>(filled_));
        done += n;
        filled_ += n;
        if (filled_ == chunk_.size()) {
          onChunk(std::span<const float>(chunk_));
          filled_ = 0;
        }
      }
    });
  }

  const std::string& referenceName() const { return referenceName_; }

 private:
  static void onRead(pa_stream* s, std::size_t, void* self);
  static void onState(pa_stream* s, void* self);
  void updateDelay(pa_stream* mic) noexcept;

  std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  std::function<void()> onFailed_;
  Resampler nearResampler_;
  Resampler farResampler_;
  EchoCanceller canceller_;
  std::vector<float> block10_;
  std::vector<float> chunk_;  // 16 kHz output gathered into the capture's chunk length
  std::size_t filled_ = 0;
  std::string referenceName_;
};

}  // namespace larkline
