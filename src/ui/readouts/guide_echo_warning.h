#pragma once
// A warning in the side panel while the guide plays through the output and echo cancellation
// is off: the microphone hears the guide, and the take would be scored on it.
//
// Interface thread only. The state and the player must outlive the view.
#include "control/guide/guide_player.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "ui/kit/wrapping_label.h"

namespace larkline {

class GuideEchoWarning final : public WrappingLabel {
  Q_OBJECT
 public:
  GuideEchoWarning(const AppState& state, const GuidePlayer& player, QWidget* parent = nullptr);

 private:
  Watch binding_;
};

}  // namespace larkline
