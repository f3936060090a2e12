#include "platform/pulse_stream.h"

#include "platform/audio_error.h"

namespace larkline {

pa_stream* openPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                              const PlaybackStreamSetup& setup, const std::string& sink) {
  pulse.ensureConnected(lock);
  pa_stream* stream = beginPlaybackStream(pulse, lock, setup, sink);
  confirmPlaybackStream(pulse, lock, stream,
                        pulse.waitFor(lock, [stream] { return !streamStarting(stream); }));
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

bool streamStarting(pa_stream* stream) {
  return stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_CREATING;
}

void confirmStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream, bool settled,
                   const char* what) {
  if (settled && pa_stream_get_state(stream) == PA_STREAM_READY) return;
  const std::string reason = settled ? pulse.lastError(lock) : std::string("no answer from the sound server");
  throw AudioError(std::string("PulseAudio: ") + what + " did not start: " + reason);
}

void confirmPlaybackStream(PulseConnection& pulse, PulseConnection::Lock& lock, pa_stream* stream,
                           bool settled) {
  try {
    confirmStream(pulse, lock, stream, settled, "the output");
  } catch (const AudioError&) {
    closeStream(stream);
    throw;
  }
}

QCoro::Task<std::optional<std::string>> startPlaybackStreamAsync(PulseConnection& pulse,
                                                                 const PlaybackStreamSetup& setup,
                                                                 std::string sink, pa_stream*& stream,
                                                                 std::function<bool()> gone,
                                                                 std::function<void()> beforeTry) {
  std::vector<std::string> targets{sink};
  if (!sink.empty()) targets.emplace_back();
  for (const std::string& target : targets) {
    {
      auto l = pulse.lock();
      if (beforeTry) beforeTry();
      stream = beginPlaybackStream(pulse, l, setup, target);
    }
    auto started =
        pulse.settle([&stream, gone] { return gone() || stream == nullptr || !streamStarting(stream); });
    const bool settled = co_await std::move(started);
    if (gone() || stream == nullptr) co_return std::nullopt;
    auto l = pulse.lock();
    try {
      confirmPlaybackStream(pulse, l, stream, settled);
      co_return target;
    } catch (const AudioError&) {
      stream = nullptr;                       // confirm closed it
      if (target.empty() || !settled) throw;  // the default output was the last try
    }
  }
  co_return std::nullopt;  // not reached: the last try, on the default output, returns or throws
}

pa_stream* beginRecordStream(PulseConnection& pulse, PulseConnection::Lock& lock,
                             const RecordStreamSetup& setup, const std::string& source) {
  const std::string what = setup.what;
  const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(setup.rate), 1};
  pa_channel_map map;
  pa_channel_map_init_mono(&map);
  pa_stream* stream =
      setup.properties != nullptr
          ? pa_stream_new_with_proplist(pulse.context(lock), setup.name, &sampleSpec, &map, setup.properties)
          : pa_stream_new(pulse.context(lock), setup.name, &sampleSpec, &map);
  if (stream == nullptr)
    throw AudioError("PulseAudio: cannot create " + what + " stream: " + pulse.lastError(lock));
  pa_stream_set_state_callback(stream, setup.onState, setup.userdata);
  pa_stream_set_read_callback(stream, setup.onRead, setup.userdata);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = bytesFor(setup.fragment, sampleSpec);
  if (pa_stream_connect_record(stream, source.empty() ? nullptr : source.c_str(), &attr, setup.flags) < 0) {
    const std::string reason = pulse.lastError(lock);
    closeStream(stream);
    throw AudioError("PulseAudio: cannot open " + what + ": " + reason);
  }
  return stream;
}

namespace {

// Main loop thread: disconnects a stream whose owner gave up on it, one loop turn after the
// server's late answer made it run (libpulse goes on setting the stream up after the state
// callback returns, so it must not be disconnected inside it). Holds the stream's last reference.
void disconnectAbandoned(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
  api->time_free(event);
  auto* stream = static_cast<pa_stream*>(userdata);
  if (pa_stream_get_state(stream) == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

// The state callback of a stream closed while it was starting: the server answered after all.
// Until then the context keeps the stream; a failure or the context's end releases it.
void onAbandonedState(pa_stream* stream, void*) {
  if (pa_stream_get_state(stream) != PA_STREAM_READY) return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_ref(stream);
  pa_context_rttime_new(pa_stream_get_context(stream), pa_rtclock_now(), &disconnectAbandoned, stream);
}

}  // namespace

void closeStream(pa_stream* stream) {
  if (stream == nullptr) return;
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  // libpulse refuses to disconnect a stream still starting (and records that refusal as the
  // context's error, which a later failure would then wrongly name). The server may still
  // answer, after an owner's timeout gave up: the stream would then run on the server with
  // nobody reading or writing it, so it is disconnected as soon as it runs.
  const pa_stream_state_t state = pa_stream_get_state(stream);
  pa_stream_set_state_callback(stream, state == PA_STREAM_CREATING ? &onAbandonedState : nullptr, nullptr);
  if (state == PA_STREAM_READY) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
}

std::optional<TimingSnapshot> timingSnapshotOf(pa_stream* stream) {
  if (stream == nullptr || pa_stream_get_state(stream) != PA_STREAM_READY) return std::nullopt;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream);
  if (timing == nullptr) return std::nullopt;
  pa_usec_t streamTime = 0;
  if (pa_stream_get_time(stream, &streamTime) < 0) return std::nullopt;
  const auto stamp = static_cast<std::int64_t>(pa_timeval_load(&timing->timestamp));
  return TimingSnapshot{stamp - static_cast<std::int64_t>(streamTime), stamp};
}

std::optional<std::int64_t> firstSampleTimeOf(pa_stream* stream) {
  const auto snapshot = timingSnapshotOf(stream);
  if (!snapshot) return std::nullopt;
  return snapshot->firstSample;
}

std::uint32_t bytesFor(std::chrono::microseconds duration, const pa_sample_spec& sampleSpec) {
  return static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(duration.count()), &sampleSpec));
}

}  // namespace larkline
