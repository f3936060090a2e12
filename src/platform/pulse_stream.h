#pragma once
// Opening and closing PulseAudio streams, shared by the tone output and the player.
//
// Threading: UI thread, with the connection's lock held (the `Lock&` argument proves it).
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
// AudioError), playbackStreamStarting() holds until the server answered (lock held), and
// confirmPlaybackStream() closes the stream and throws the cause when it does not run.
pa_stream* beginPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                               const PlaybackStreamSetup& setup, const std::string& sink);
bool playbackStreamStarting(pa_stream* stream);
void confirmPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream,
                           bool settled);

// Removes the callbacks, disconnects and releases; null is allowed.
void closeStream(pa_stream* stream);

// When the stream's first sample was heard (playback) or captured (record), in microseconds of
// the clock of the server's timing snapshots (the wall clock): the snapshot's time less the
// stream time then. Needs PA_STREAM_AUTO_TIMING_UPDATE and no interpolation, whose smoothing
// drifts by milliseconds between snapshots. Empty before the first snapshot. A playback stream
// counts only while its timing says it plays (its time stands still before). Main loop lock held.
std::optional<std::int64_t> firstSampleTimeOf(pa_stream* stream);

// Bytes of `duration` at `sampleSpec`.
std::uint32_t bytesFor(std::chrono::microseconds duration, const pa_sample_spec& sampleSpec);

}  // namespace larkline
