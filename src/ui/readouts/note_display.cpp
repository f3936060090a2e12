/*
 * Stacks two alternative blocks, one for a voiced note and one for silence, above a meter row, and
 * keeps their labels current from the application state. One watcher fills the note labels and
 * swaps the blocks, a second writes the silent text and a third the level. Each sets its texts
 * first and then offers the throttle a summary read back from the labels; the throttle passes
 * summaries on to applyAccessibleNames, which names the whole view and its parts together.
 */
#include "ui/readouts/note_display.h"

#include <QHBoxLayout>
#include <QStringList>
#include <QVBoxLayout>

#include "control/text/utf8_qstring.h"
#include "core/notation/note_naming.h"
#include "core/text/ui_text.h"
#include "ui/kit/style_class.h"
#include "ui/readouts/readout_text.h"

namespace larkline {

namespace {
QLabel* makeLabel(const QString& classes, QWidget* parent, Qt::Alignment alignment = Qt::AlignCenter) {
  auto* label = new QLabel(parent);
  setStyleClass(label, classes);
  label->setAlignment(alignment);
  return label;
}
}  // namespace

// The throttle's callback walks through six labels that do not exist yet when the throttle is
// made. That holds because the first offer comes from the watchers, so create them only after
// every label is in place.
NoteDisplay::NoteDisplay(const AppState& state, QWidget* parent, std::function<std::int64_t()> nowMs)
    : QFrame(parent),
      state_(state),
      throttle_(new AccessibleTextThrottle([this](const QString& summary) { applyAccessibleNames(summary); },
                                           std::move(nowMs), this)) {
  setStyleClass(this, "note-display");
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(0);

  note_ = new QWidget(this);
  auto* noteLayout = new QVBoxLayout(note_);
  noteLayout->setContentsMargins(0, 0, 0, 0);
  noteLayout->setSpacing(4);
  name_ = makeLabel("note-display__name", note_);
  noteLayout->addWidget(name_);
  auto* sub = new QWidget(note_);
  setStyleClass(sub, "note-display__sub");
  auto* subLayout = new QHBoxLayout(sub);
  subLayout->setContentsMargins(0, 0, 0, 0);
  hz_ = makeLabel("hz", sub, Qt::AlignLeft | Qt::AlignVCenter);
  cents_ = makeLabel("cents ok", sub);
  confidence_ = makeLabel("conf", sub, Qt::AlignRight | Qt::AlignVCenter);
  subLayout->addWidget(hz_);
  subLayout->addStretch(1);
  subLayout->addWidget(cents_);
  subLayout->addStretch(1);
  subLayout->addWidget(confidence_);
  noteLayout->addWidget(sub);
  layout->addWidget(note_);

  empty_ = new QWidget(this);
  setStyleClass(empty_, "note-display__empty");
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(0, 0, 0, 0);
  emptyLayout->setSpacing(4);
  emptyLayout->addWidget(makeLabel("note-display__dash", empty_));
  // The dash never changes and is left out of the summary, so it is reached through the layout
  // once and not kept as a member.
  qobject_cast<QLabel*>(emptyLayout->itemAt(0)->widget())->setText(QStringLiteral("—"));
  silent_ = makeLabel("note-display__silent", empty_);
  emptyLayout->addWidget(silent_);
  layout->addWidget(empty_);

  auto* meterRow = new QWidget(this);
  setStyleClass(meterRow, "voice-meter");
  auto* meterLayout = new QHBoxLayout(meterRow);
  meterLayout->setContentsMargins(0, 8, 0, 0);
  meterLayout->setSpacing(8);
  meter_ = new LevelMeter(state, 8, meterRow);
  db_ = makeLabel("voice-meter__db", meterRow, Qt::AlignRight | Qt::AlignVCenter);
  // At least 3em, so the meter does not jump as the number's width changes.
  db_->setMinimumWidth(db_->fontMetrics().horizontalAdvance(QStringLiteral("-100 dB")));
  meterLayout->addWidget(meter_, 1);
  meterLayout->addWidget(db_);
  layout->addWidget(meterRow);

  // The texts change with every chunk; out of sight they wait until they can be seen.
  noteBinding_ = std::make_unique<OnScreenWatch>(*this, [this, &state](bool) {
    const std::optional<PitchFrame> frame = state.lastVoicedFrame.get();
    note_->setVisible(frame.has_value());
    empty_->setVisible(!frame.has_value());
    // Without a frame the note labels keep their last texts inside the hidden block; the summary
    // takes the silent text instead, so the old note is not announced.
    if (!frame) {
      throttle_->offer(accessibleSummary());
      return;
    }
    const Language language = state.lang().get();
    const NoteInfo info = describePitch(frame->hz, state.namingSystem.get(), language);
    name_->setText(QString::fromStdString(info.name));
    hz_->setText(QString::fromStdString(hzText(frame->hz)));
    cents_->setText(QString::fromStdString(centsText(info.cents)));
    // Judged on the unrounded cents: 4.96 reads "+5.0¢" and is still ok, while exactly 5.0 is off.
    setStyleClass(cents_, centsInTune(info.cents) ? "cents ok" : "cents off");
    confidence_->setText(
        QString::fromStdString(confidenceText(lookupText(language, "conf"), frame->confidence)));
    throttle_->offer(accessibleSummary());
  });
  // Follows the language alone, because accessibleSummary reads its cells untracked.
  emptyTextBinding_ = watch([this, &state] {
    silent_->setText(qs(lookupText(state.lang().get(), "silent")));
    throttle_->offer(accessibleSummary());
  });
  dbBinding_ = std::make_unique<OnScreenWatch>(*this, [this, &state](bool) {
    db_->setText(QString::fromStdString(dbText(state.inputLevelDb.get())));
    throttle_->offer(accessibleSummary());
  });
  setNarrow(false);
}

// Called from inside the watchers, so it reads the state untracked: otherwise the level's watcher
// would also run again for each new frame. At -41.5 dB with no voiced frame the result is the
// "a11y.note" text, ": ", the silent text, ", " and "-42 dB".
QString NoteDisplay::accessibleSummary() const {
  // Built from the cells, not from the labels' visibility, which lags while the view is hidden.
  const bool voiced = untracked([&] { return state_.lastVoicedFrame.get().has_value(); });
  const Language language = untracked([&] { return state_.lang().get(); });
  QStringList parts;
  if (voiced) {
    parts << name_->text() << hz_->text() << cents_->text() << confidence_->text();
  } else {
    parts << silent_->text();
  }
  parts << db_->text();
  return qs(lookupText(language, "a11y.note")) + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

void NoteDisplay::applyAccessibleNames(const QString& summary) {
  // A label with an accessible name of its own stays quiet when its text changes, so the
  // parts speak only here, together with the whole.
  for (QLabel* label : {name_, hz_, cents_, confidence_, silent_, db_}) {
    // An empty accessible name counts as unset in Qt, and the label would fall back to announcing
    // its own text; a single space keeps the name set.
    label->setAccessibleName(label->text().isEmpty() ? QStringLiteral(" ") : label->text());
  }
  setAccessibleName(summary);
}

void NoteDisplay::setNarrow(bool narrow) {
  // With a base of 15 px, 0.4 * 15 = 6 and 0.75 * 15 = 11.25, cut to 11.
  const int padding = narrow ? 6 : 11;  // 0.4rem or 0.75rem
  layout()->setContentsMargins(padding, padding, padding, padding);
}

}  // namespace larkline
