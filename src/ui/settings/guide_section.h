#pragma once
// The settings panel's "Guide" rows: the melody loaded (Open…, Remove, the reason a file
// could not be used), its transpose, its loop with the range, and a line that names the latency
// scoring allows for. The latency itself is set (or measured) in the Latency row only, so that
// one value has one control.
//
// Interface thread only. The session, the dialog and the state must outlive the section.
#include <QCheckBox>
#include <QCoroTask>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <string>
#include <vector>

#include "control/guide/guide_session.h"
#include "core/lifetime/life_token.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "host/qt_open_dialog.h"

namespace larkline {

class GuideSection final : public QFrame {
  Q_OBJECT
 public:
  GuideSection(AppState& state, GuideSession& guide, OpenDialog& dialog, QWidget* parent = nullptr);

  // Controls, for tests and the screenshots.
  QLabel* heading() const { return heading_; }
  QLabel* fileLine() const { return file_; }
  QLabel* errorLine() const { return error_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* removeButton() const { return remove_; }
  QLabel* transposeHeading() const { return transposeHeading_; }
  QSlider* transposeSlider() const { return transpose_; }
  QCheckBox* loopCheck() const { return loop_; }
  QDoubleSpinBox* loopStart() const { return loopStart_; }
  QDoubleSpinBox* loopEnd() const { return loopEnd_; }
  QLabel* latencyLine() const { return latencyLine_; }

  // Asks for a file and loads it in the background; what the Open… button does.
  void openChosenFile();

 private:
  QCoro::Task<> openInBackground(std::string path);
  void showError(const std::string& reason);
  void applyLoopRange();

  AppState& state_;
  GuideSession& guide_;
  OpenDialog& dialog_;
  QLabel* heading_ = nullptr;
  QLabel* file_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* transposeHeading_ = nullptr;
  QSlider* transpose_ = nullptr;
  QCheckBox* loop_ = nullptr;
  QLabel* loopHint_ = nullptr;
  QDoubleSpinBox* loopStart_ = nullptr;
  QDoubleSpinBox* loopEnd_ = nullptr;
  QLabel* latencyLine_ = nullptr;
  std::vector<Watch> bindings_;
  LifeToken life_;
};

}  // namespace larkline
