#include "platform/pulse_stream.h"

#include "platform/audio_error.h"

namespace larkline {

pa_stream* openPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                              const PlaybackStreamSetup& setup, const std::string& sink) {
  pulse.ensureConnected(lock);
  pa_stream* stream = beginPlaybackStream(pulse, lock, setup, sink);
  confirmPlaybackStream(pulse, lock, stream,
                        pulse.waitFor(lock, [stream] { return !playbackStreamStarting(stream); }));
  return stream;
}

pa_stream* beginPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                               const PlaybackStreamSetup& setup, const std::string& sink) {
  if (!pulse.alive(lock)) throw AudioError("PulseAudio: cannot open the output: " + pulse.lastError(lock));
  pa_channel_map map;
  pa_channel_map_init_extend(&map, setup.sampleSpec.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_stream* stream = pa_stream_new(pulse.context(lock), setup.name, &setup.sampleSpec, &map);
  if (stream == nullptr)
    throw AudioError("PulseAudio: cannot create an output stream: " + pulse.lastError(lock));
  pa_stream_set_state_callback(stream, setup.onState, setup.userdata);
  pa_stream_set_write_callback(stream, setup.onWrite, setup.userdata);
  if (pa_stream_connect_playback(stream, sink.empty() ? nullptr : sink.c_str(), &setup.attr, setup.flags,
                                 nullptr, nullptr) < 0) {
    const std::string reason = pulse.lastError(lock);
    closeStream(stream);
    throw AudioError("PulseAudio: cannot open the output: " + reason);
  }
  return stream;
}

bool playbackStreamStarting(pa_stream* stream) { return pa_stream_get_state(stream) == PA_STREAM_CREATING; }

void confirmPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream,
                           bool settled) {
  if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
    const std::string reason =
        settled ? pulse.lastError(lock) : std::string("no answer from the sound server");
    closeStream(stream);
    throw AudioError("PulseAudio: the output did not start: " + reason);
  }
}

void closeStream(pa_stream* stream) {
  if (stream == nullptr) return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

std::optional<std::int64_t> firstSampleTimeOf(pa_stream* stream) {
  if (stream == nullptr || pa_stream_get_state(stream) != PA_STREAM_READY) return std::nullopt;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr) return std::nullopt;
  pa_usec_t streamTime = 0;
  if (pa_stream_get_time(stream, &streamTime) < 0) return std::nullopt;
  return static_cast<std::int64_t>(pa_timeval_load(&timing->timestamp)) -
         static_cast<std::int64_t>(streamTime);
}

std::uint32_t bytesFor(std::chrono::microseconds duration, const pa_sample_spec& sampleSpec) {
  return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(duration.count()), &sampleSpec));
}

}  // namespace larkline
