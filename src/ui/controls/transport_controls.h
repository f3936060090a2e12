#pragma once
// The transport controls: Start / Stop, HOLD, Follow, REC and Play, bound to the monitor
// controller's cells and operations, with its status line underneath. Start and Stop are
// disabled while the controller is busy; REC pulses while recording.
//
// Interface thread only. The state and controller must outlive the view. The view tells the
// controller when it appears and disappears (device refresh, warm-up).
//
//   auto* controls = new TransportControls(state, controller, sidePanel);
#include <QFrame>
#include <QLabel>
#include <QVariantAnimation>

#include "control/monitor/monitor_controller.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "ui/kit/eliding_button.h"

namespace larkline {

class TransportControls final : public QFrame {
  Q_OBJECT
 public:
  TransportControls(AppState& state, MonitorController& controller, QWidget* parent = nullptr);
  ~TransportControls() override;

  void setNarrow(bool narrow);

  // The keyboard and the buttons act alike: each does what a click on its button does,
  // and nothing when that button is hidden or disabled.
  void pressStartStop();
  void pressHold();
  void pressFollow();
  void pressRec();
  void pressPlay();

  ElidingButton* startButton() const { return start_; }
  ElidingButton* stopButton() const { return stop_; }
  ElidingButton* holdButton() const { return hold_; }
  ElidingButton* followButton() const { return follow_; }
  ElidingButton* recButton() const { return rec_; }
  ElidingButton* playButton() const { return play_; }
  QLabel* statusLabel() const { return status_; }
  // The REC pulse is running (while recording).
  bool pulsing() const;

 private:
  AppState& state_;
  MonitorController& controller_;
  ElidingButton* start_;
  ElidingButton* stop_;
  ElidingButton* hold_;
  ElidingButton* follow_;
  ElidingButton* rec_;
  ElidingButton* play_;
  QLabel* status_;
  QVariantAnimation* pulse_;
  std::vector<Watch> bindings_;
};

}  // namespace larkline
