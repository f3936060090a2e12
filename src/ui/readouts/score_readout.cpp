/*
 * Formats a take's score as one line of text, and keeps a label showing that line in the current
 * language for as long as the scoring holds a score.
 */
#include "ui/readouts/score_readout.h"

#include "core/format/fixed_decimal.h"
#include "core/text/ui_text.h"
#include "ui/kit/style_class.h"

namespace larkline {

std::string scoreReadoutText(Language language, const TakeScore& score) {
  std::string text(lookupText(language, "guide.score"));
  text += ' ';
  text += formatFixed(score.overall, 1);
  text += " · ";
  text += lookupText(language, "guide.notes_hit");
  text += ' ';
  text += std::to_string(score.notesHit) + "/" + std::to_string(score.notes.size());
  return text;
}

ScoreReadout::ScoreReadout(const AppState& state, const GuideScoring& scoring, QWidget* parent)
    : WrappingLabel(parent) {
  setStyleClass(this, "hint");
  // The body hides its own widget when the score is null, so it needs a plain watcher that goes on
  // running while hidden.
  binding_ = watch([this, &state, &scoring] {
    const auto score = scoring.score().get();
    const Language language = state.lang().get();
    setVisible(score != nullptr);
    setText(score ? QString::fromStdString(scoreReadoutText(language, *score)) : QString());
    setAccessibleName(text());
  });
}

}  // namespace larkline
