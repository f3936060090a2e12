#pragma once
// The settings' latency row content: the output-to-microphone latency in milliseconds (set by
// hand or measured), the "Measure latency" button and a line that says how the measurement
// went. A measurement runs in the background and the interface stays live; it is offered only
// while monitoring is stopped (the probe would be heard as singing, and the microphone is in
// use). A measured figure replaces the value, which can still be adjusted by hand.
//
// Interface thread only. The port must outlive the control; a measurement still running when
// the control goes away is cancelled.
//
//   auto* control = new LatencyControl(state, latencyPort, row);
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <string>
#include <vector>

#include "control/latency/latency_port.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"

namespace larkline {

class LatencyControl final : public QWidget {
  Q_OBJECT
 public:
  LatencyControl(AppState& state, LatencyPort& port, QWidget* parent = nullptr);
  ~LatencyControl() override;
  LatencyControl(const LatencyControl&) = delete;
  LatencyControl& operator=(const LatencyControl&) = delete;

  QSpinBox* valueBox() const { return value_; }
  QPushButton* measureButton() const { return measure_; }
  QLabel* statusLine() const { return status_; }

 private:
  void startMeasuring();
  void finishMeasuring(const LatencyOutcome& outcome);
  void showOutcome();

  AppState& state_;
  LatencyPort& port_;
  QSpinBox* value_ = nullptr;
  QPushButton* measure_ = nullptr;
  QLabel* status_ = nullptr;
  bool measuring_ = false;
  // What the status line says, kept as data so that a language change rewrites it.
  enum class Status { None, Measuring, Measured, NothingCameBack, Failed };
  Status statusKind_ = Status::None;
  LatencyOutcome outcome_;
  std::vector<Watch> bindings_;
};

}  // namespace larkline
