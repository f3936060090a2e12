#pragma once
// An audio guide's sound on a player of its own, to the output device the state names: what
// the window's Start and `larkline monitor --guide` play a recording through. Its own player,
// so that replaying a take never cuts the guide off, nor the guide a replay.
//
// Interface thread only. The player and the state must outlive it.
#include "control/guide/guide_player.h"
#include "core/state/app_state.h"
#include "platform/pulse_player.h"

namespace larkline {

class PlayerGuideAudio final : public GuideAudio {
 public:
  PlayerGuideAudio(Player& player, const AppState& state) : player_(player), state_(state) {}

  // False (and a warning in the log) when the output refuses the sound.
  QCoro::Task<bool> start(std::vector<float> samples, double sampleRate,
                          std::optional<std::size_t> repeatFrom) override;
  void stop() override { player_.stop(); }

 private:
  Player& player_;
  const AppState& state_;
};

}  // namespace larkline
