#pragma once
// The content of the settings dialog: export buttons and their result line, language, audio
// source and devices, echo cancellation, naming, confidence, input threshold with a level
// meter, display range, time axis and frame rate, precise pitch, smoothing, note detection, and last the
// entry that opens "About Larkline". Every control shows the current AppState value and writes it back on
// change. Built when the dialog opens, discarded when it closes, so the export result line starts empty each
// time.
//
// Interface thread only. Everything in SettingsPorts must outlive the panel; an export still
// running when the panel goes away finishes, and its message is dropped.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <functional>
#include <utility>
#include <vector>

#include "control/latency/latency_port.h"
#include "control/monitor/device_port.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "ui/export/export_actions.h"

namespace larkline {

class GuideSection;
class GuideSession;
class OpenDialog;
class SettingsRow;
class LatencyControl;

struct SettingsPorts {
  AppState& state;
  DeviceDirectory& devices;
  ExportActions& exports;
  std::function<void()> primeDeviceLabels;  // 🔓; failures are the callee's to log
  bool canCaptureSystemAudio = false;
  bool canSelectOutputDevice = false;
  // Both or neither: the "Guide" rows are shown with them.
  GuideSession* guide = nullptr;
  OpenDialog* openDialog = nullptr;
  // The "Score CSV" export; no button without it.
  std::function<QCoro::Task<SaveResult>()> exportScoreCsv = {};
  LatencyPort* latency = nullptr;  // none: no latency row
};

class SettingsPanel final : public QFrame {
  Q_OBJECT
 public:
  explicit SettingsPanel(const SettingsPorts& ports, QWidget* parent = nullptr);

  // The export result line as shown (empty and hidden at first).
  QLabel* exportStatus() const { return exportStatus_; }
  void setExportStatus(const std::string& text);

  // Controls by row, for tests and the screenshots.
  QPushButton* exportButton(int index) const { return exportButtons_.at(static_cast<std::size_t>(index)); }
  QComboBox* languageSelector() const { return language_; }
  QComboBox* sourceSelector() const { return source_; }
  QWidget* inputDeviceRow() const { return inputRow_; }
  QComboBox* inputDeviceSelector() const { return inputDevice_; }
  QPushButton* primeButton() const { return prime_; }
  QPushButton* refreshButton() const { return refresh_; }
  QWidget* echoRow() const { return echoRow_; }
  QCheckBox* echoCheck() const { return echo_; }
  QCheckBox* preciseCheck() const { return precise_; }
  QCheckBox* smoothCheck() const { return smooth_; }
  QComboBox* namingSelector() const { return naming_; }
  QSlider* confidenceSlider() const { return confidence_; }
  QSlider* thresholdSlider() const { return threshold_; }
  QSlider* lowerSlider() const { return lower_; }
  QSlider* upperSlider() const { return upper_; }
  QSlider* historySlider() const { return history_; }
  QComboBox* fpsSelector() const { return fps_; }
  QComboBox* segmenterSelector() const { return segmenter_; }
  QPushButton* aboutButton() const { return about_; }
  GuideSection* guideSection() const { return guide_; }
  LatencyControl* latencyControl() const { return latency_; }
  // The row headings, top to bottom, as shown.
  std::vector<QString> rowTexts() const;

 private:
  // One method per row, called by the constructor from top to bottom.
  void addExportRow(ExportActions& exports, const std::function<QCoro::Task<SaveResult>()>& exportScoreCsv);
  void addLanguageRow();
  void addSourceRow();
  void addInputDeviceRow(DeviceDirectory& devices, const std::function<void()>& primeDeviceLabels);
  void addEchoRow();
  void addOutputDeviceRow();
  void addNamingRow();
  void addConfidenceRow();
  void addThresholdRow();
  void addRangeRow();
  void addBoundRows();
  void addHistoryRow();
  void addFpsRow();
  void addPreciseRow();
  void addSmoothRow();
  void addSegmenterRow();
  void addAboutRow();
  void addLatencyRow(LatencyPort& port);

  // A new row at the bottom with its heading; the heading's text is set by the row's watch.
  std::pair<SettingsRow*, QLabel*> addRow();
  // A setting switched by a check box, with its hint; a click anywhere on the row toggles it.
  std::pair<SettingsRow*, QCheckBox*> addSwitchRow(const char* textKey, const char* hintKey,
                                                   std::function<bool()> read,
                                                   std::function<void(bool)> write);

  AppState& state_;
  std::vector<QPushButton*> exportButtons_;
  QLabel* exportStatus_ = nullptr;
  QComboBox* language_ = nullptr;
  QComboBox* source_ = nullptr;
  QWidget* inputRow_ = nullptr;
  QComboBox* inputDevice_ = nullptr;
  QPushButton* prime_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QWidget* echoRow_ = nullptr;
  QCheckBox* echo_ = nullptr;
  QCheckBox* precise_ = nullptr;
  QCheckBox* smooth_ = nullptr;
  QComboBox* output_ = nullptr;
  QComboBox* naming_ = nullptr;
  QSlider* confidence_ = nullptr;
  QSlider* threshold_ = nullptr;
  QSlider* lower_ = nullptr;
  QSlider* upper_ = nullptr;
  QSlider* history_ = nullptr;
  QComboBox* fps_ = nullptr;
  QComboBox* segmenter_ = nullptr;
  QPushButton* about_ = nullptr;
  GuideSection* guide_ = nullptr;
  LatencyControl* latency_ = nullptr;
  std::vector<QLabel*> headings_;
  std::vector<Watch> bindings_;
};

}  // namespace larkline
