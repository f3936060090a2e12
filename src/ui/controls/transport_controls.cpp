/*
 * Builds the transport panel and keeps it in step with the application state. A click calls an
 * operation on the controller and changes no widget itself; changes come back through the cells,
 * and the watches set up in the constructor carry them to texts, visibility, styles and accessible
 * names. Key presses take the same path by clicking the matching button. The constructor's last
 * act announces the panel to the controller, and the destructor withdraws it.
 */
#include "ui/controls/transport_controls.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "control/text/utf8_qstring.h"
#include "core/text/ui_text.h"
#include "ui/kit/style_class.h"
#include "ui/kit/wrapping_label.h"

namespace larkline {

namespace {
constexpr int kPulseMs = 1200;         // one breath of the REC button
constexpr double kPulseLowest = 0.65;  // opacity at the middle of the breath

// Qt's default Tab order follows creation, so the order of the calls sets both the place in the
// row and the keyboard order.
ElidingButton* makeButton(QWidget* parent, QLayout* row) {
  auto* button = new ElidingButton(parent);
  // Reached by Tab; a click leaves the focus where it was, so the keys keep working.
  button->setFocusPolicy(Qt::TabFocus);
  row->addWidget(button);
  return button;
}
}  // namespace

TransportControls::TransportControls(AppState& state, MonitorController& controller, QWidget* parent)
    : QFrame(parent), state_(state), controller_(controller), pulse_(new QVariantAnimation(this)) {
  setStyleClass(this, "controls");
  auto* layout = new QVBoxLayout(this);
  auto* row1 = new QWidget(this);
  setStyleClass(row1, "controls__row");
  auto* row1Layout = new QHBoxLayout(row1);
  row1Layout->setContentsMargins(0, 0, 0, 0);
  start_ = makeButton(row1, row1Layout);
  stop_ = makeButton(row1, row1Layout);
  hold_ = makeButton(row1, row1Layout);
  follow_ = makeButton(row1, row1Layout);
  rec_ = makeButton(row1, row1Layout);
  auto* row2 = new QWidget(this);
  setStyleClass(row2, "controls__row");
  auto* row2Layout = new QHBoxLayout(row2);
  row2Layout->setContentsMargins(0, 0, 0, 0);
  play_ = makeButton(row2, row2Layout);
  status_ = new WrappingLabel(this);
  setStyleClass(status_, "controls__status");
  // At least one line high even when empty.
  status_->setMinimumHeight(status_->fontMetrics().height());
  layout->addWidget(row1);
  layout->addWidget(row2);
  layout->addWidget(status_);

  // HOLD, Follow and REC get no class here: their watches below set it from the state.
  setStyleClass(start_, "btn btn--primary");
  setStyleClass(stop_, "btn");
  setStyleClass(play_, "btn btn--ghost");

  // The REC pulse: opacity 1 → 0.65 → 1, eased in and out, without end.
  auto* recOpacity = new QGraphicsOpacityEffect(rec_);
  recOpacity->setOpacity(1.0);
  // The button now owns the effect and would delete it if another were set, while the recording
  // watch keeps the raw pointer; so this effect has to stay for the button's whole life.
  rec_->setGraphicsEffect(recOpacity);
  pulse_->setDuration(kPulseMs);
  pulse_->setStartValue(1.0);
  pulse_->setKeyValueAt(0.5, kPulseLowest);
  pulse_->setEndValue(1.0);
  // The curve bends the time of the whole loop, not of each half: at 300 of 1200 ms the eased
  // progress is about 0.15, which gives an opacity near 0.90; at 600 ms it is 0.5, which gives
  // 0.65.
  pulse_->setEasingCurve(QEasingCurve::InOutSine);
  pulse_->setLoopCount(-1);
  connect(pulse_, &QVariantAnimation::valueChanged, recOpacity,
          [recOpacity](const QVariant& value) { recOpacity->setOpacity(value.toDouble()); });

  connect(start_, &QPushButton::clicked, this, [this] { controller_.start(); });
  connect(stop_, &QPushButton::clicked, this, [this] { controller_.stop(); });
  connect(hold_, &QPushButton::clicked, this, [this] { controller_.toggleHold(); });
  connect(follow_, &QPushButton::clicked, this, [this] { controller_.toggleFollow(); });
  connect(rec_, &QPushButton::clicked, this, [this] { controller_.toggleRec(); });
  connect(play_, &QPushButton::clicked, this, [this] { controller_.play(); });

  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    start_->setFullText(QString::fromStdString(startButtonText(language)));
    stop_->setFullText(QString::fromStdString(stopButtonText(language)));
    hold_->setFullText(qs(lookupText(language, "hold")));
    hold_->setToolTip(qs(lookupText(language, "tooltip.hold")));
    follow_->setFullText(qs(lookupText(language, "follow")));
    follow_->setToolTip(qs(lookupText(language, "tooltip.follow")));
    play_->setFullText(QString::fromStdString(playButtonText(language)));
  }));
  bindings_.push_back(watch([this, recOpacity] {
    const Language language = state_.lang().get();
    const bool recording = state_.recording.get();
    rec_->setFullText(QString::fromStdString(recButtonText(language, recording)));
    rec_->setToolTip(qs(lookupText(language, recording ? "tooltip.rec_stop" : "tooltip.rec_start")));
    setStyleClass(rec_, recording ? "btn btn--rec" : "btn");
    if (recording) {
      // Does nothing when already running, so a language change during a recording leaves the
      // breath undisturbed.
      pulse_->start();
    } else {
      pulse_->stop();
      // Stopping freezes the animation at its current value; without this the button could stay
      // dimmed.
      recOpacity->setOpacity(1.0);
    }
  }));
  // Play is left out because it can be used whether or not the monitor runs.
  bindings_.push_back(watch([this] {
    const bool running = state_.running.get();
    start_->setVisible(!running);
    stop_->setVisible(running);
    hold_->setVisible(running);
    follow_->setVisible(running);
    rec_->setVisible(running);
  }));
  bindings_.push_back(watch([this] {
    const bool busy = controller_.busy().get();
    start_->setEnabled(!busy);
    stop_->setEnabled(!busy);
  }));
  bindings_.push_back(watch([this] { setStyleClass(hold_, state_.held.get() ? "btn btn--active" : "btn"); }));
  bindings_.push_back(
      watch([this] { setStyleClass(follow_, state_.following.get() ? "btn btn--active" : "btn"); }));
  bindings_.push_back(
      watch([this] { status_->setText(QString::fromStdString(controller_.status().get())); }));
  // Assistive tools get words instead of the glyphs, and each toggle's state in its name.
  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    // Gives "<name>: <on or off>" in the current language.
    const auto toggle = [language](const char* key, bool on) {
      return qs(lookupText(language, key)) + QStringLiteral(": ") +
             qs(lookupText(language, on ? "a11y.on" : "a11y.off"));
    };
    start_->setAccessibleName(qs(lookupText(language, "start")));
    stop_->setAccessibleName(qs(lookupText(language, "stop")));
    play_->setAccessibleName(qs(lookupText(language, "play")));
    hold_->setAccessibleName(toggle("hold", state_.held.get()));
    follow_->setAccessibleName(toggle("follow", state_.following.get()));
    rec_->setAccessibleName(toggle("rec", state_.recording.get()));
  }));

  setNarrow(false);
  // Comes last, when the widgets and watches are in place. It marks the panel's construction, not
  // its becoming visible on screen.
  controller_.controlsShown();
}

// The controller is told while the buttons and watches still exist. The watches then go with the
// members, before QFrame's destructor deletes the child widgets they use.
TransportControls::~TransportControls() { controller_.controlsHidden(); }

void TransportControls::setNarrow(bool narrow) {
  // 0.5rem inside and 0.4rem between rows and buttons, or 0.35 / 0.3rem when narrow.
  const int padding = narrow ? 5 : 8;
  const int gap = narrow ? 5 : 6;
  layout()->setContentsMargins(padding, padding, padding, padding);
  layout()->setSpacing(gap);
  // Direct children only, which gives the rows but not their buttons; a child without a layout is
  // skipped.
  for (auto* row : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (row->layout() != nullptr) row->layout()->setSpacing(narrow ? 5 : 6);
  }
}

// click() ignores a disabled button but still fires on a hidden one, so the running state has to
// pick the visible button here and guard the three toggles below.
void TransportControls::pressStartStop() {
  ElidingButton* button = state_.running.peek() ? stop_ : start_;
  if (button->isEnabled()) button->click();
}
void TransportControls::pressHold() {
  if (state_.running.peek()) hold_->click();
}
void TransportControls::pressFollow() {
  if (state_.running.peek()) follow_->click();
}
void TransportControls::pressRec() {
  if (state_.running.peek()) rec_->click();
}
void TransportControls::pressPlay() { play_->click(); }

// The pulse loops without end, so this holds from start() until stop().
bool TransportControls::pulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

}  // namespace larkline
