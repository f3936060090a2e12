#include "app/wiring/player_guide_audio.h"

#include "control/log/log.h"
#include "platform/audio_error.h"

namespace larkline {

QCoro::Task<bool> PlayerGuideAudio::start(std::vector<float> samples, double sampleRate,
                                          std::optional<std::size_t> repeatFrom) {
  player_.setSinkId(state_.outputDeviceId.peek());
  try {
    // The guide player times the sound's end itself; a stop meanwhile is its own doing.
    auto playing = player_.playAsync(
        std::move(samples), sampleRate, [](PlayEnd /*end*/) {}, repeatFrom);
    co_await std::move(playing);
  } catch (const AudioError& error) {
    logWarning("guide audio", error.what());
    co_return false;
  }
  co_return true;
}

}  // namespace larkline
