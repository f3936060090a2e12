/*
 * Builds the guide rows and ties their controls to the guide session in both directions. A user's
 * change goes to the session, and four watches bring the session's and the state's values back
 * into the controls, with signals blocked so that this is not taken for another edit. Opening a
 * file runs as a coroutine that can resume after the section is gone, so it checks a life token
 * before it touches a member again. Refused files and refused loop ranges share one error line.
 */
#include "ui/settings/guide_section.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "control/text/utf8_qstring.h"
#include "core/format/fixed_decimal.h"
#include "core/state/persisted_settings.h"
#include "core/text/ui_text.h"
#include "ui/kit/pointer_cursor.h"
#include "ui/kit/style_class.h"

namespace larkline {

namespace {

constexpr double kLoopStepSeconds = 0.5;

QLabel* hintLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  setStyleClass(label, "hint");
  label->setWordWrap(true);
  return label;
}

QPushButton* miniButton(QWidget* parent) {
  auto* button = new QPushButton(parent);
  setStyleClass(button, "btn-mini");
  usePointingCursor(button);
  return button;
}

QDoubleSpinBox* secondsBox(QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(1);
  box->setSingleStep(kLoopStepSeconds);
  // Empty until a guide is loaded; the first watch then widens it to the guide's length.
  box->setRange(0, 0);
  box->setSuffix(QStringLiteral(" s"));
  box->setKeyboardTracking(false);  // a range is tried when typing ends, not at every digit
  return box;
}

// std::to_string writes the minus sign but no plus: 3 becomes "+3", -2 stays "-2" and 0 stays "0".
std::string signedSemitones(int semitones) {
  return semitones > 0 ? "+" + std::to_string(semitones) : std::to_string(semitones);
}

}  // namespace

GuideSection::GuideSection(AppState& state, GuideSession& guide, OpenDialog& dialog, QWidget* parent)
    : QFrame(parent), state_(state), guide_(guide), dialog_(dialog) {
  setStyleClass(this, "settings__row");
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);

  auto* top = new QHBoxLayout();
  heading_ = new QLabel(this);
  top->addWidget(heading_, 1);
  open_ = miniButton(this);
  remove_ = miniButton(this);
  top->addWidget(open_);
  top->addWidget(remove_);
  box->addLayout(top);
  file_ = hintLabel(this);
  box->addWidget(file_);
  error_ = hintLabel(this);
  error_->hide();
  box->addWidget(error_);

  transposeHeading_ = new QLabel(this);
  box->addWidget(transposeHeading_);
  transpose_ = new QSlider(Qt::Horizontal, this);
  transpose_->setRange(-kMaxGuideTranspose, kMaxGuideTranspose);
  // Page keys and clicks in the groove move by one semitone too; Qt's default would be 10.
  transpose_->setPageStep(1);
  transposeHeading_->setBuddy(transpose_);
  box->addWidget(transpose_);

  auto* loopLine = new QHBoxLayout();
  loop_ = new QCheckBox(this);
  loopLine->addWidget(loop_);
  loopStart_ = secondsBox(this);
  loopEnd_ = secondsBox(this);
  loopLine->addWidget(loopStart_);
  loopLine->addWidget(new QLabel(QStringLiteral("–"), this));
  loopLine->addWidget(loopEnd_);
  loopLine->addStretch(1);
  box->addLayout(loopLine);
  loopHint_ = hintLabel(this);
  box->addWidget(loopHint_);

  latencyLine_ = hintLabel(this);
  box->addWidget(latencyLine_);

  connect(open_, &QPushButton::clicked, this, &GuideSection::openChosenFile);
  connect(remove_, &QPushButton::clicked, this, [this] {
    guide_.remove();
    // A message about an earlier file or range no longer applies once the guide is gone.
    showError({});
  });
  connect(transpose_, &QSlider::valueChanged, this,
          [this](int semitones) { guide_.setTranspose(semitones); });
  connect(loop_, &QCheckBox::toggled, this, [this](bool on) {
    if (on) applyLoopRange();
    guide_.setLoopOn(on);
  });
  connect(loopStart_, &QDoubleSpinBox::valueChanged, this, [this] { applyLoopRange(); });
  connect(loopEnd_, &QDoubleSpinBox::valueChanged, this, [this] { applyLoopRange(); });

  // One watch covers the texts, the file line and the loop boxes, so a change to any value read
  // here with get() redoes all of them.
  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    heading_->setText(qs(lookupText(language, "guide")));
    open_->setText(qs(lookupText(language, "guide.open")));
    remove_->setText(qs(lookupText(language, "guide.remove")));
    loop_->setText(qs(lookupText(language, "guide.loop")));
    loopHint_->setText(qs(lookupText(language, "guide.loop_hint")));
    const auto loaded = guide_.guide().get();
    const std::string reading = guide_.reading().get();
    if (!reading.empty()) {
      // Analysing a recording takes a while; the guide loaded before stays until it is done.
      file_->setText(
          QString::fromStdString(std::string(lookupText(language, "guide.reading")) + ": " + reading + "…"));
    } else {
      file_->setText(
          loaded ? QString::fromStdString(loaded->name + " (" + std::to_string(loaded->notes.size()) + " " +
                                          std::string(lookupText(language, "msg.notes_count")) + ")")
                 : qs(lookupText(language, "guide.none")));
    }
    // These follow the guide held, not the file being read, so the earlier guide stays usable
    // during an analysis.
    remove_->setEnabled(loaded != nullptr);
    transpose_->setEnabled(loaded != nullptr);
    loop_->setEnabled(loaded != nullptr);
    loopStart_->setEnabled(loaded != nullptr);
    loopEnd_->setEnabled(loaded != nullptr);
    // The range offered is the guide's length; a new guide starts with all of it.
    const double length =
        loaded ? std::ceil(guideSeconds(loaded->notes) / kLoopStepSeconds) * kLoopStepSeconds : 0;
    const std::optional<GuideRange> range = guide_.loop().get();
    // setRange can clamp the value a box holds and signal the change. Unblocked, that would send a
    // half-updated range to the session from inside the watch.
    const QSignalBlocker blockStart(loopStart_);
    const QSignalBlocker blockEnd(loopEnd_);
    // The ranges come before the values, because a spin box clamps a new value to its current
    // range. The length was rounded up to a whole step so that the last note stays within reach:
    // 12.3 s gives ceil(24.6) * 0.5 = 12.5 s. Without a guide it is 0.
    loopStart_->setRange(0, length);
    loopEnd_->setRange(0, length);
    loopStart_->setValue(range ? range->start : 0);
    // A loop end beyond the offered length is cut for display only; the session's range is not
    // written here.
    loopEnd_->setValue(range ? std::min(range->end, length) : length);
  }));
  bindings_.push_back(watch([this] {
    const int semitones = guide_.transpose().get();
    transposeHeading_->setText(QString::fromStdString(
        settingsRowText(state_.lang().get(), "guide.transpose", signedSemitones(semitones))));
    const QSignalBlocker block(transpose_);
    transpose_->setValue(semitones);
  }));
  bindings_.push_back(watch([this] {
    const QSignalBlocker block(loop_);
    loop_->setChecked(guide_.loopOn().get());
  }));
  bindings_.push_back(watch([this] {
    // Names the value the Latency row sets; shown here because scoring depends on it.
    latencyLine_->setText(QString::fromStdString(settingsRowText(
        state_.lang().get(), "guide.latency_hint", std::to_string(state_.latencyMs().get()), " ms")));
  }));
}

void GuideSection::openChosenFile() {
  // The filter names take the language of this moment; peek() reads it without subscribing to
  // changes.
  const Language language = state_.lang().peek();
  const std::vector<FileFilter> filters = {
      {std::string(lookupText(language, "guide.midi_files")), {"mid", "midi"}},
      {std::string(lookupText(language, "guide.audio_files")), {"wav", "flac", "ogg", "mp3"}}};
  const std::optional<std::string> path = dialog_.askOpenPath(filters);
  if (!path) return;  // cancelled: nothing changes
  // The returned task need not be kept: a QCoro task starts at once and runs on without its
  // handle.
  openInBackground(*path);
}

// The path is taken by value, because a reference could dangle once the caller goes on at the
// first suspension.
QCoro::Task<> GuideSection::openInBackground(std::string path) {
  showError({});
  // The section lives as long as the window, and the window outlives the session's reads.
  const auto life = life_.watch();
  auto opening = guide_.openInBackground(std::move(path));
  const GuideOpening opened = co_await std::move(opening);
  // The members may be gone after the wait, so nothing of the section is used before this check. A
  // success needs no step here, as the first watch shows the new guide.
  if (!life.alive()) co_return;
  // A newer choice replaced it: that one reports for itself.
  if (opened.outcome == GuideOpening::Outcome::Refused) showError(opened.error);
}

// Shared by both boxes and the check box. It hands over both bounds together and leaves the
// judgement to the session, which returns a reason when it refuses them. With no guide loaded
// there is nothing to loop, so the call does nothing.
void GuideSection::applyLoopRange() {
  if (!guide_.guide().peek()) return;
  const std::optional<std::string> refusal = guide_.setLoop({loopStart_->value(), loopEnd_->value()});
  // An accepted range gives an empty string, which also hides the message of an earlier refusal.
  showError(refusal.value_or(std::string()));
  if (refusal) guide_.setLoopOn(false);
}

// An empty reason hides the line, so that it takes no room in the layout.
void GuideSection::showError(const std::string& reason) {
  if (reason.empty()) {
    error_->clear();
    error_->hide();
    return;
  }
  error_->setText(
      QString::fromStdString(std::string(lookupText(state_.lang().peek(), "guide.error")) + ": " + reason));
  error_->show();
}

}  // namespace larkline
