#include "ui/shell/main_window.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <memory>

#include "control/log/log.h"
#include "control/text/utf8_qstring.h"
#include "core/notation/note_naming.h"
#include "core/text/ui_text.h"
#include "ui/controls/transport_controls.h"
#include "ui/export/score_export.h"
#include "ui/kit/fading_button.h"
#include "ui/kit/modal_backdrop.h"
#include "ui/kit/pointer_cursor.h"
#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"
#include "ui/readouts/guide_echo_warning.h"
#include "ui/readouts/note_display.h"
#include "ui/readouts/readout_text.h"
#include "ui/readouts/score_readout.h"
#include "ui/readouts/tuner.h"
#include "ui/settings/settings_panel.h"
#include "ui/shell/accessible_graphic.h"
#include "ui/shell/accessible_text_throttle.h"

// The theme's images live in a resource of the kit's static library, which the linker keeps only
// when something names it; Q_INIT_RESOURCE must run outside any namespace.
static void initThemeResources() { Q_INIT_RESOURCE(theme); }

namespace larkline {

namespace {

constexpr int kInitialWidth = 1100;
constexpr int kInitialHeight = 720;

// A credit link: its address without the scheme; a click hands the address to the host.
class CreditLabel final : public QLabel {
 public:
  CreditLabel(const std::string& url, std::function<void()> open, QWidget* parent)
      : QLabel(addressWithoutScheme(url), parent), open_(std::move(open)) {
    setStyleClass(this, "credit__link");
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAlignment(Qt::AlignRight);
    setToolTip(QString::fromStdString(url));
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open_();
  }

 private:
  std::function<void()> open_;
};

QCoro::Task<> openLogged(HostServices& host, std::string url) {
  try {
    co_await host.openUrl(std::move(url));
  } catch (const std::exception& error) {
    logWarning("openUrl", error.what());
  }
}

}  // namespace

std::string defaultProductUrl() { return LARKLINE_PRODUCT_URL; }
std::string defaultMakerUrl() { return LARKLINE_MAKER_URL; }

QString addressWithoutScheme(const std::string& url) {
  const QString text = QString::fromStdString(url);
  const qsizetype at = text.indexOf(QStringLiteral("://"));
  return at < 0 ? text : text.mid(at + 3);
}

MainWindow::MainWindow(const WindowServices& services, QWidget* parent)
    : QMainWindow(parent),
      state_(services.state),
      host_(services.host),
      exports_({.state = services.state,
                .recorder = services.recorder,
                .host = services.host,
                .take = &services.controller.take(),
                .nowMs = services.nowMs}),
      devices_(services.devices),
      primeDeviceLabels_(services.primeDeviceLabels),
      canCaptureSystemAudio_(services.canCaptureSystemAudio),
      canSelectOutputDevice_(services.canSelectOutputDevice),
      guide_(services.guide),
      openDialog_(services.openDialog),
      scoring_(services.scoring),
      player_(services.player),
      latency_(services.latency) {
  initThemeResources();
  host_.setDialogOwner(this);
  if (openDialog_ != nullptr) openDialog_->setOwnerWindow(this);
  setWindowTitle(QStringLiteral("Larkline"));
  setFont(themeFont());
  central_ = new QFrame(this);
  setStyleClass(central_, "app");
  setCentralWidget(central_);
  auto* app = new QVBoxLayout(central_);
  app->setContentsMargins(0, 0, 0, 0);
  app->setSpacing(0);

  app->addWidget(buildHeader(services.productUrl, services.makerUrl));
  app->addWidget(buildWorkArea(services.controller), 1);
  connectCommands();
  bindNames();
  bindSettingsDialog();

  resize(kInitialWidth, kInitialHeight);
  applyWidth();
  // The keys start with the graph, not with the first button of the header.
  graph_->setFocus(Qt::OtherFocusReason);
  updateTransportKeys();
}

// The title, the credit links that have an address, and the settings button.
QWidget* MainWindow::buildHeader(const std::string& productUrl, const std::string& makerUrl) {
  auto* header = new QFrame(central_);
  setStyleClass(header, "app__header");
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(15, 8, 15, 8);
  headerLayout->setSpacing(15);
  auto* title = new QLabel(QStringLiteral("Larkline"), header);
  setStyleClass(title, "app__title");
  headerLayout->addWidget(title, 1);
  auto* credit = new QFrame(header);
  setStyleClass(credit, "credit");
  auto* creditLayout = new QVBoxLayout(credit);
  creditLayout->setContentsMargins(0, 0, 8, 0);  // 0.5rem to its right
  creditLayout->setSpacing(1);
  // A link without an address would lead nowhere: only configured addresses are shown.
  const auto addLink = [&](const std::string& url) -> QLabel* {
    if (url.empty()) return nullptr;
    auto* link = new CreditLabel(
        url, [this, url] { openCredit(url); }, credit);
    creditLayout->addWidget(link);
    return link;
  };
  productLink_ = addLink(productUrl);
  makerLink_ = addLink(makerUrl);
  headerLayout->addWidget(credit);
  credit->setVisible(productLink_ != nullptr || makerLink_ != nullptr);
  settingsButton_ = new FadingButton(QStringLiteral("⚙"), kHeaderButtonFadeMs, header);
  setStyleClass(settingsButton_, "header-btn");
  usePointingCursor(settingsButton_);
  settingsButton_->setFocusPolicy(Qt::TabFocus);
  headerLayout->addWidget(settingsButton_);
  return header;
}

// The graph area (a placeholder until setGraphView) beside the side panel.
QWidget* MainWindow::buildWorkArea(MonitorController& controller) {
  mainArea_ = new QWidget(central_);
  auto* mainLayout = new QBoxLayout(QBoxLayout::LeftToRight, mainArea_);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  graphArea_ = new QFrame(mainArea_);
  setStyleClass(graphArea_, "app__graph");
  graphArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  graphArea_->setMinimumSize(0, 0);
  auto* graphLayout = new QVBoxLayout(graphArea_);
  graphLayout->setContentsMargins(0, 0, 0, 0);
  // The graph is built elsewhere; an empty surface holds its place until setGraphView.
  graph_ = new QWidget(graphArea_);
  setStyleClass(graph_, "pitch-graph");
  graph_->setFocusPolicy(Qt::StrongFocus);
  graphLayout->addWidget(graph_);
  mainLayout->addWidget(graphArea_, 1);

  side_ = new QScrollArea(mainArea_);
  setStyleClass(side_, "app__side");
  side_->setWidgetResizable(true);
  side_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  side_->setFocusPolicy(Qt::NoFocus);  // a click on the panel's background keeps the keys
  auto* sideContent = new QFrame(side_);
  setStyleClass(sideContent, "app__side-content");
  auto* sideLayout = new QVBoxLayout(sideContent);
  noteDisplay_ = new NoteDisplay(state_, sideContent);
  tuner_ = new Tuner(state_, sideContent);
  controls_ = new TransportControls(state_, controller, sideContent);
  sideLayout->addWidget(noteDisplay_);
  sideLayout->addWidget(tuner_);
  sideLayout->addWidget(controls_);
  if (scoring_ != nullptr) sideLayout->addWidget(new ScoreReadout(state_, *scoring_, sideContent));
  if (player_ != nullptr) sideLayout->addWidget(new GuideEchoWarning(state_, *player_, sideContent));
  sideLayout->addStretch(1);
  side_->setWidget(sideContent);
  // In one column the panel's height follows its content (a status line appearing, say).
  sideContent->installEventFilter(this);
  mainLayout->addWidget(side_);
  return mainArea_;
}

// The settings button and the keyboard.
void MainWindow::connectCommands() {
  connect(settingsButton_, &QPushButton::clicked, this,
          [this] { state_.settingsOpen.update([](bool open) { return !open; }); });

  // Keyboard: the transport keys act only while the dialog is closed, as the backdrop covers
  // the buttons then, and only while the graph or the window itself has the focus, so that a
  // focused button, check box or selector gets its own keys.
  const auto transportKey = [this](const QKeySequence& key, void (TransportControls::*press)()) {
    auto* shortcut = new QShortcut(key, this);
    transportKeys_.push_back(shortcut);
    connect(shortcut, &QShortcut::activated, this, [this, press] {
      if (!state_.settingsOpen.peek()) (controls_->*press)();
    });
  };
  transportKey(QKeySequence(Qt::Key_Space), &TransportControls::pressStartStop);
  transportKey(QKeySequence(Qt::Key_H), &TransportControls::pressHold);
  transportKey(QKeySequence(Qt::Key_F), &TransportControls::pressFollow);
  transportKey(QKeySequence(Qt::Key_R), &TransportControls::pressRec);
  transportKey(QKeySequence(Qt::Key_P), &TransportControls::pressPlay);
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { updateTransportKeys(); });
  // Start and Stop hand the focus back to the graph, where the next Space or H is heard.
  for (QPushButton* button : {controls_->startButton(), controls_->stopButton()}) {
    connect(button, &QPushButton::clicked, this, [this] { graph_->setFocus(Qt::OtherFocusReason); });
  }
  auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
  connect(settingsKey, &QShortcut::activated, this,
          [this] { state_.settingsOpen.update([](bool open) { return !open; }); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { state_.settingsOpen.set(false); });
}

// Words for what shows no words: the settings glyph and the graph.
void MainWindow::bindNames() {
  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    settingsButton_->setToolTip(qs(lookupText(language, "tooltip.settings")));
    // The glyph is no name: assistive tools hear the word.
    settingsButton_->setAccessibleName(qs(lookupText(language, "settings")));
  }));
  exposeAsGraphic(graph_);
  graphDescription_ = new AccessibleTextThrottle(
      [this](const QString& description) { graph_->setAccessibleDescription(description); }, {}, this);
  graphDescriptionBinding_ = std::make_unique<OnScreenWatch>(*this, [this](bool) { describeGraph(); });
}

// The settings dialog opens and closes with settingsOpen and speaks the current language.
void MainWindow::bindSettingsDialog() {
  bindings_.push_back(watch([this] {
    const bool open = state_.settingsOpen.get();
    untracked([&] {
      if (!open) {
        // Closing usually comes from inside the dialog's own click handlers: delete later.
        if (ModalBackdrop* closing = std::exchange(backdrop_, nullptr)) {
          const QWidget* focused = QApplication::focusWidget();
          const bool focusInDialog = focused != nullptr && closing->isAncestorOf(focused);
          closing->hide();
          closing->deleteLater();
          // The keys go back to the graph, not to whichever control the focus chain offers.
          if (focusInDialog || QApplication::focusWidget() == nullptr) graph_->setFocus(Qt::OtherFocusReason);
        }
        return;
      }
      if (backdrop_ != nullptr) return;
      auto* panel =
          new SettingsPanel({.state = state_,
                             .devices = devices_,
                             .exports = exports_,
                             .primeDeviceLabels = primeDeviceLabels_,
                             .canCaptureSystemAudio = canCaptureSystemAudio_ && canCaptureSystemAudio_(),
                             .canSelectOutputDevice = canSelectOutputDevice_,
                             .guide = guide_,
                             .openDialog = openDialog_,
                             .exportScoreCsv = scoreCsvAction(),
                             .latency = latency_});
      backdrop_ = new ModalBackdrop(
          panel, [this] { state_.settingsOpen.set(false); }, central_);
      backdrop_->show();
    });
  }));
  bindings_.push_back(watch([this] {
    const Language language = state_.lang().get();
    if (backdrop_ != nullptr) backdrop_->title()->setText(qs(lookupText(language, "settings")));
    if (backdrop_ != nullptr) backdrop_->closeButton()->setToolTip(qs(lookupText(language, "tooltip.close")));
    if (backdrop_ != nullptr)
      backdrop_->closeButton()->setAccessibleName(qs(lookupText(language, "tooltip.close")));
    state_.settingsOpen.get();  // a new dialog takes the texts too
  }));
}

MainWindow::~MainWindow() {
  // Closing moves the focus once more, after the shortcuts' list is gone.
  disconnect(focusWatch_);
  // Views bound to the state go before the state's other users are torn down.
  bindings_.clear();
  graphDescriptionBinding_.reset();
  delete std::exchange(backdrop_, nullptr);
}

void MainWindow::setGraphView(QWidget* graph) {
  exposeAsGraphic(graph);
  graph->setAccessibleName(graph_->accessibleName());
  graph->setAccessibleDescription(graph_->accessibleDescription());
  // The layout hands back the item that held the placeholder; it is ours to delete.
  const std::unique_ptr<QLayoutItem> replaced(graphArea_->layout()->replaceWidget(graph_, graph));
  delete std::exchange(graph_, graph);
  graph_->setParent(graphArea_);
  setStyleClass(graph_, "pitch-graph");
  graph_->setFocusPolicy(Qt::StrongFocus);
  graph_->show();
  graph_->setFocus(Qt::OtherFocusReason);
  updateTransportKeys();
}

void MainWindow::updateTransportKeys() {
  const QWidget* focused = QApplication::focusWidget();
  // No focus in this window counts as the window itself.
  const bool windowHasKeys = focused == nullptr || focused->window() != this || focused == this ||
                             focused == central_ || focused == graph_;
  for (QShortcut* key : transportKeys_) key->setEnabled(windowHasKeys);
}

std::vector<QLabel*> MainWindow::creditLinks() const {
  std::vector<QLabel*> links;
  for (QLabel* link : {productLink_, makerLink_}) {
    if (link != nullptr) links.push_back(link);
  }
  return links;
}

void MainWindow::describeGraph() {
  // The picture as words: its name, and the note it currently shows.
  const Language language = state_.lang().get();
  const std::optional<PitchFrame> frame = state_.lastVoicedFrame.get();
  QString note = qs(lookupText(language, "silent"));
  if (frame) {
    const NoteInfo info = describePitch(frame->hz, state_.namingSystem.get(), language);
    note =
        QString::fromStdString(info.name) + QStringLiteral(", ") + QString::fromStdString(hzText(frame->hz));
  }
  graph_->setAccessibleName(qs(lookupText(language, "a11y.graph")));
  graphDescription_->offer(qs(lookupText(language, "a11y.note")) + QStringLiteral(": ") + note);
}

QWidget* MainWindow::backdrop() const { return backdrop_; }
QWidget* MainWindow::modal() const { return backdrop_ != nullptr ? backdrop_->modal() : nullptr; }
QPushButton* MainWindow::closeButton() const {
  return backdrop_ != nullptr ? backdrop_->closeButton() : nullptr;
}
std::function<QCoro::Task<SaveResult>()> MainWindow::scoreCsvAction() {
  if (scoring_ == nullptr) return {};
  return [this] {
    return exportScoreCsv(host_, state_, scoring_->score().peek(), exports_.proposedName("_score.csv"));
  };
}

SettingsPanel* MainWindow::settingsPanel() const {
  return backdrop_ != nullptr ? static_cast<SettingsPanel*>(backdrop_->body()) : nullptr;
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  applyWidth();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && side_ != nullptr && watched == side_->widget() && narrow_) {
    applyWidth();
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::applyWidth() {
  const bool narrow = width() <= kNarrowWidth;
  if (narrow != narrow_ || !styled_) {
    narrow_ = narrow;
    styled_ = true;
    setStyleSheet(themeStyleSheet(narrow));
    auto* mainLayout = static_cast<QBoxLayout*>(mainArea_->layout());
    mainLayout->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    auto* sideLayout = side_->widget()->layout();
    // 0.75rem inside and 0.5rem between blocks, or 0.4 / 0.35rem when narrow.
    const int padding = narrow ? 6 : 11;
    sideLayout->setContentsMargins(padding, padding, padding, padding);
    sideLayout->setSpacing(narrow ? 5 : 8);
    noteDisplay_->setNarrow(narrow);
    tuner_->setNarrow(narrow);
    controls_->setNarrow(narrow);
  }
  if (narrow_) {
    side_->setMinimumWidth(0);
    side_->setMaximumWidth(QWIDGETSIZE_MAX);
    // Its natural height, up to 45 % of the window; it scrolls beyond.
    const int natural = side_->widget()->sizeHint().height() + side_->frameWidth() * 2;
    side_->setFixedHeight(std::min(natural, static_cast<int>(height() * kNarrowSideShare)));
  } else {
    side_->setMinimumHeight(0);
    side_->setMaximumHeight(QWIDGETSIZE_MAX);
    side_->setFixedWidth(kSidePanelWidth);
  }
  if (backdrop_ != nullptr) backdrop_->setGeometry(central_->rect());
}

void MainWindow::openCredit(const std::string& url) { openLogged(host_, url); }

}  // namespace larkline
