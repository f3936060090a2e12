#pragma once
// The guide's notes and count-in clicks on the reference-tone output, to the output device
// the state names: what the window's Start and `larkline monitor --guide` play through.
//
// Interface thread only. The output and the state must outlive it.
#include <optional>

#include "control/guide/guide_player.h"
#include "core/state/app_state.h"
#include "platform/pulse_tone_output.h"

namespace larkline {

class OutputGuideTones final : public GuideTones {
 public:
  OutputGuideTones(ToneOutput& output, const AppState& state) : output_(output), state_(state) {}

  // None (and a warning in the log) when the output refuses the tone.
  std::optional<ToneVoice> startTone(int midi) override;
  void releaseTone(const ToneVoice& voice) override { output_.releaseTone(voice); }

 private:
  ToneOutput& output_;
  const AppState& state_;
};

}  // namespace larkline
