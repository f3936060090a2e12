#pragma once
// The side panel's score of the latest take against the guide: the overall score and the
// notes hit, hidden while there is none (monitoring, no guide).
//
// Interface thread only. The state and the scoring must outlive the view.
#include "control/guide/guide_scoring.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "ui/kit/wrapping_label.h"

namespace larkline {

class ScoreReadout final : public WrappingLabel {
  Q_OBJECT
 public:
  ScoreReadout(const AppState& state, const GuideScoring& scoring, QWidget* parent = nullptr);

 private:
  Watch binding_;
};

// "Score 87.5 · notes hit 14/16" / "採点 87.5 · 的中 14/16".
std::string scoreReadoutText(Language language, const TakeScore& score);

}  // namespace larkline
