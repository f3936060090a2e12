/*
 * Lets the latency be typed or measured and tells in a status line how a measurement went. The
 * button calls startMeasuring, the port answers with an outcome, and finishMeasuring writes a
 * measured figure to the state, from where the first watch brings it to the number box. Between
 * the two, measuring_ blocks a second start and tells the destructor that there is something to
 * cancel.
 */
#include "ui/settings/latency_control.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>

#include "control/text/utf8_qstring.h"
#include "core/state/persisted_settings.h"
#include "core/text/cause_text.h"
#include "core/text/ui_text.h"

namespace larkline {

LatencyControl::LatencyControl(AppState& state, LatencyPort& port, QWidget* parent)
    : QWidget(parent), state_(state), port_(port) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  auto* line = new QHBoxLayout();
  value_ = new QSpinBox(this);
  value_->setRange(0, kMaxLatencyMs);
  value_->setSuffix(QStringLiteral(" ms"));
  measure_ = new QPushButton(this);
  line->addWidget(value_);
  line->addWidget(measure_);
  line->addStretch(1);
  box->addLayout(line);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  box->addWidget(status_);

  connect(value_, &QSpinBox::valueChanged, this, [this](int ms) { state_.setLatencyMs(ms); });
  connect(measure_, &QPushButton::clicked, this, [this] { startMeasuring(); });
  bindings_.push_back(watch([this] {
    const QSignalBlocker block(value_);
    value_->setValue(state_.latencyMs().get());
  }));
  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    const bool running = state_.running.get();
    measure_->setText(qs(lookupText(language, "settings.latency_measure")));
    // measuring_ is a plain member and does not set off this watch, so startMeasuring and
    // finishMeasuring switch the button themselves.
    measure_->setEnabled(!running && !measuring_);
    measure_->setToolTip(running ? qs(lookupText(language, "settings.latency_stop_first")) : QString());
    showOutcome();
  }));
}

LatencyControl::~LatencyControl() {
  if (measuring_) port_.cancel();
}

void LatencyControl::startMeasuring() {
  if (measuring_ || state_.running.peek()) return;
  // Flag and status are set before the port is called, so that an answer arriving during the call
  // is not overwritten by "measuring".
  measuring_ = true;
  measure_->setEnabled(false);
  statusKind_ = Status::Measuring;
  showOutcome();
  // The answer can come after the control is destroyed; the pointer is then null and the outcome
  // is dropped.
  const QPointer<LatencyControl> self(this);
  port_.measure(state_.inputDeviceId.peek(), state_.outputDeviceId.peek(), [self](const LatencyOutcome& o) {
    if (LatencyControl* control = self.data()) control->finishMeasuring(o);
  });
}

void LatencyControl::finishMeasuring(const LatencyOutcome& outcome) {
  measuring_ = false;
  outcome_ = outcome;
  switch (outcome.status) {
    case LatencyOutcome::Status::Measured:
      statusKind_ = Status::Measured;
      // Rounded to whole milliseconds, the unit of the box: 42.6 is stored as 43.
      state_.setLatencyMs(static_cast<int>(std::lround(outcome.latencyMs)));
      break;
    case LatencyOutcome::Status::NothingCameBack:
      statusKind_ = Status::NothingCameBack;
      break;
    case LatencyOutcome::Status::Failed:
      statusKind_ = Status::Failed;
      break;
  }
  // Monitoring may have started during the measurement, so the button follows the state as it is
  // now.
  measure_->setEnabled(!state_.running.peek());
  showOutcome();
}

void LatencyControl::showOutcome() {
  // peek() is enough, because the watch that calls this has already subscribed to the language.
  const Language language = state_.lang().peek();
  QString text;
  switch (statusKind_) {
    case Status::None:
      text = qs(lookupText(language, "settings.latency_hint"));
      break;
    case Status::Measuring:
      text = qs(lookupText(language, "settings.latency_measuring"));
      break;
    case Status::Measured:
      text = qs(lookupText(language, "settings.latency_measured")) +
             QString::number(std::lround(outcome_.latencyMs)) + QStringLiteral(" ms");
      break;
    case Status::NothingCameBack:
      text = qs(lookupText(language, "settings.latency_nothing"));
      break;
    case Status::Failed:
      text = qs(lookupText(language, "settings.latency_failed")) + qs(causeText(language, outcome_.error));
      break;
  }
  status_->setText(text);
}

}  // namespace larkline
