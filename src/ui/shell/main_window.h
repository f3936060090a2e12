#pragma once
// The one window: a header with the title, the two credit links and the settings button;
// the graph area and the 320 px side panel (note display, tuner, transport controls); and the
// settings dialog over a darkened backdrop while settingsOpen.
// At 720 px wide and below the side panel moves under the graph, at most 45 % of the height.
//
// Interface thread only. Everything in WindowServices must outlive the window; the window
// creates none of it.
//
//   MainWindow window({.state = state, .controller = controller, .host = host,
//                      .recorder = recording, .devices = pulseDevices,
//                      .primeDeviceLabels = [&] { primeDeviceLabelsAsync(pulse, state); },
//                      .canCaptureSystemAudio = [&] { return systemAudio.available(); },
//                      .canSelectOutputDevice = canSelectOutputDevice()});
//   window.setGraphView(new PitchGraph(...));   // replaces the placeholder
//   window.show();
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <functional>
#include <memory>
#include <string>

#include "control/guide/guide_player.h"
#include "control/guide/guide_scoring.h"
#include "control/guide/guide_session.h"
#include "control/latency/latency_port.h"
#include "control/monitor/device_port.h"
#include "control/monitor/monitor_controller.h"
#include "control/monitor/recording_port.h"
#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "host/host_services.h"
#include "host/qt_open_dialog.h"
#include "ui/export/export_actions.h"
#include "ui/readouts/on_screen_watch.h"

namespace larkline {

class NoteDisplay;
class Tuner;
class TransportControls;
class SettingsPanel;
class ModalBackdrop;
class AccessibleTextThrottle;

struct CreditLink {
  std::string url;  // shown without its scheme
};

// The build's credit addresses (the LARKLINE_PRODUCT_URL and LARKLINE_MAKER_URL cache
// variables).
std::string defaultProductUrl();
std::string defaultMakerUrl();

struct WindowServices {
  AppState& state;
  MonitorController& controller;
  HostServices& host;
  const RecordingPort& recorder;
  DeviceDirectory& devices;
  std::function<void()> primeDeviceLabels = {};
  // Asked each time the settings panel is built; must answer at once. None: no.
  std::function<bool()> canCaptureSystemAudio = {};
  bool canSelectOutputDevice = false;
  // The product's page and the maker's home page, the build's choice unless given; an empty
  // address shows no link.
  std::string productUrl = defaultProductUrl();
  std::string makerUrl = defaultMakerUrl();
  // Wall-clock milliseconds for the export names; the system clock when empty.
  std::function<std::int64_t()> nowMs = {};
  // The guide melody, its open dialog and the take's score; all or none.
  GuideSession* guide = nullptr;
  OpenDialog* openDialog = nullptr;
  const GuideScoring* scoring = nullptr;
  const GuidePlayer* player = nullptr;  // the echo warning shows with it
  LatencyPort* latency = nullptr;       // the settings' latency measurement; none: no latency row
};

// "https://larkline.example/" shown as "larkline.example/".
QString addressWithoutScheme(const std::string& url);

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Puts the graph view into the graph area in place of the placeholder; the window owns it.
  void setGraphView(QWidget* graph);
  QWidget* graphView() const { return graph_; }

  bool narrow() const { return narrow_; }
  QPushButton* settingsButton() const { return settingsButton_; }
  QScrollArea* sidePanel() const { return side_; }
  QWidget* graphArea() const { return graphArea_; }
  NoteDisplay* noteDisplay() const { return noteDisplay_; }
  Tuner* tuner() const { return tuner_; }
  TransportControls* controls() const { return controls_; }
  // The credit links shown: one per configured address, none without any.
  std::vector<QLabel*> creditLinks() const;
  // The dialog's parts while it is open; null otherwise.
  QWidget* backdrop() const;
  QWidget* modal() const;
  QPushButton* closeButton() const;
  SettingsPanel* settingsPanel() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The constructor's steps, in this order.
  QWidget* buildHeader(const std::string& productUrl, const std::string& makerUrl);
  QWidget* buildWorkArea(MonitorController& controller);
  void connectCommands();
  void bindNames();
  void bindSettingsDialog();

  void applyWidth();
  // The transport keys listen while the graph or the window itself has the focus.
  void updateTransportKeys();
  void openCredit(const std::string& url);
  void describeGraph();
  // The settings panel's "Score CSV" action; none without a guide's scoring.
  std::function<QCoro::Task<SaveResult>()> scoreCsvAction();

  AppState& state_;
  HostServices& host_;
  ExportActions exports_;
  DeviceDirectory& devices_;
  std::function<void()> primeDeviceLabels_;
  std::function<bool()> canCaptureSystemAudio_;
  bool canSelectOutputDevice_;
  GuideSession* guide_;
  OpenDialog* openDialog_;
  const GuideScoring* scoring_;
  const GuidePlayer* player_;
  LatencyPort* latency_;

  QWidget* central_ = nullptr;
  QPushButton* settingsButton_ = nullptr;
  QLabel* productLink_ = nullptr;
  QLabel* makerLink_ = nullptr;
  QWidget* mainArea_ = nullptr;
  QFrame* graphArea_ = nullptr;
  QWidget* graph_ = nullptr;
  QScrollArea* side_ = nullptr;
  NoteDisplay* noteDisplay_ = nullptr;
  Tuner* tuner_ = nullptr;
  TransportControls* controls_ = nullptr;
  ModalBackdrop* backdrop_ = nullptr;
  AccessibleTextThrottle* graphDescription_ = nullptr;
  bool narrow_ = false;
  bool styled_ = false;
  std::vector<QShortcut*> transportKeys_;
  QMetaObject::Connection focusWatch_;
  std::vector<Watch> bindings_;
  std::unique_ptr<OnScreenWatch> graphDescriptionBinding_;  // follows the pitch, so only in sight
};

}  // namespace larkline
