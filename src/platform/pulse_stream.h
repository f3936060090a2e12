#pragma once
// Opening, reading and closing PulseAudio streams, shared by the tone output, the player, the
// capture and the echo reference.
//
// Threading: UI thread, with the connection's lock held (the `Lock&` argument proves it);
// readBlocks() on the main loop thread.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/latency/stream_offset.h"
#include "platform/pulse_connection.h"

namespace larkline {

struct PlaybackStreamSetup {
  const char* name = "Larkline";
  pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, 48000, 1};
  pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                      static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                      static_cast<std::uint32_t>(-1)};
  pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
  pa_stream_notify_cb_t onState = nullptr;
  pa_stream_request_cb_t onWrite = nullptr;
  void* userdata = nullptr;
};

// A playback stream on `sink` (empty: the server's default sink), connected and running when
// this returns. Throws AudioError when it cannot be created or does not start.
pa_stream* openPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                              const PlaybackStreamSetup& setup, const std::string& sink);

// The same in steps, for a task that must not wait: begin…() connects the stream (throws
// AudioError), streamStarting() holds until the server answered (lock held), and
// confirmPlaybackStream() closes the stream and throws the cause when it does not run.
pa_stream* beginPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                               const PlaybackStreamSetup& setup, const std::string& sink);
void confirmPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream,
                           bool settled);

// The steps as one task: a playback stream on `sink`, and on the default output when that one
// cannot be used. `stream` holds each try from its start, so that its owner can close a stream
// still starting; `beforeTry` runs under the lock before each try. When `gone` turns true (the
// owner went or replaced this start) or the owner closed the stream meanwhile, the task ends
// with nullopt without touching `stream` again. Otherwise it returns the target that started
// ("" for the default output), or throws AudioError naming the cause; a server that does not
// answer is not tried twice. `pulse`, `setup` and `stream` must outlive the task.
QCoro::Task<std::optional<std::string>> startPlaybackStreamAsync(PulseConnection& pulse,
                                                                 const PlaybackStreamSetup& setup,
                                                                 std::string sink, pa_stream*& stream,
                                                                 std::function<bool()> gone,
                                                                 std::function<void()> beforeTry);

// A mono float record stream, delivered in pieces of about `fragment`.
struct RecordStreamSetup {
  const char* name = "Larkline input";
  const char* what = "the input";  // names the stream in failures: "cannot open the input: …"
  double rate = 48000.0;
  std::chrono::milliseconds fragment{20};
  pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
  pa_proplist* properties = nullptr;  // borrowed; none: the name only
  pa_stream_notify_cb_t onState = nullptr;
  pa_stream_request_cb_t onRead = nullptr;
  void* userdata = nullptr;
};

// Connects a record stream on `source` (empty: the server's default source); it runs once
// streamStarting() is false and confirmStream() passes. Throws AudioError (and keeps nothing)
// when it cannot be created or connected.
pa_stream* beginRecordStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                             const RecordStreamSetup& setup, const std::string& source);

// With the lock held: the stream waits for the server's answer.
bool streamStarting(pa_stream* stream);
// settled: the wait for the start ended before its timeout. Throws AudioError with the cause
// ("PulseAudio: <what> did not start: …") unless the stream runs; the stream stays the caller's.
void confirmStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream, bool settled,
                   const char* what);

// Main loop thread: hands every readable block of a float stream to onBlock and drops it. A hole
// carries no sound and is skipped.
template <class OnBlock>
void readBlocks(pa_stream* stream, OnBlock&& onBlock) noexcept {
  while (pa_stream_readable_size(stream) > 0) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
    if (data != nullptr)
      onBlock(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
    pa_stream_drop(stream);
  }
}

// Removes the callbacks, disconnects and releases; null is allowed. A stream still starting is
// disconnected by the main loop once the server answers (none of the owner's callbacks runs).
void closeStream(pa_stream* stream);

// When the stream's first sample was heard (playback) or captured (record), in microseconds of
// the clock of the server's timing snapshots (the wall clock): the snapshot's time less the
// stream time then. Needs PA_STREAM_AUTO_TIMING_UPDATE and no interpolation, whose smoothing
// drifts by milliseconds between snapshots. Empty before the first snapshot. A playback stream
// counts only while its timing says it plays (its time stands still before). On PipeWire a
// snapshot is late by up to one graph buffer; two streams compare exactly only in snapshots
// the server answered together (core/latency/stream_offset.h). Main loop lock held.
std::optional<std::int64_t> firstSampleTimeOf(pa_stream* stream);
// The same with the snapshot's own time (see core/latency/stream_offset.h for why it matters).
std::optional<TimingSnapshot> timingSnapshotOf(pa_stream* stream);

// Bytes of `duration` at `sampleSpec`.
std::uint32_t bytesFor(std::chrono::microseconds duration, const pa_sample_spec& sampleSpec);

}  // namespace larkline
