/*
 * Builds the settings panel row by row and keeps it in step with the application state. In a
 * typical row the control's signal writes to the state, and a watch reads the state back, words
 * the texts in the current language and sets the control without setting off that signal. Rows for
 * features the ports do not offer are left out. The exports run as coroutines that report to a
 * status line if the panel still exists when they finish. The objects the ports refer to are used
 * by later clicks, so they must outlive the panel.
 */
#include "ui/settings/settings_panel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>

#include "control/log/log.h"
#include "control/text/utf8_qstring.h"
#include "core/format/fixed_decimal.h"
#include "core/notation/note_naming.h"
#include "core/text/ui_text.h"
#include "core/timeline/view_window.h"
#include "ui/kit/fading_button.h"
#include "ui/kit/pointer_cursor.h"
#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"
#include "ui/readouts/level_meter.h"
#include "ui/settings/guide_section.h"
#include "ui/settings/latency_control.h"
#include "ui/shell/about_dialog.h"

namespace larkline {

// A row of the panel. As a label element, a click on its text gives its control the focus,
// or toggles its check box.
class SettingsRow final : public QFrame {
 public:
  explicit SettingsRow(QWidget* parent) : QFrame(parent) {
    setStyleClass(this, "settings__row");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);  // 0.25rem
  }
  // The cast holds because the constructor installs a QVBoxLayout and the row's layout is not
  // replaced afterwards.
  QVBoxLayout* box() const { return static_cast<QVBoxLayout*>(layout()); }
  void setHeading(QLabel* heading) { heading_ = heading; }
  // setHeading has to come first, otherwise the control gets no buddy label; addRow sees to that
  // order.
  void labels(QWidget* control) {
    control_ = control;
    // Its heading is also the control's accessible name (value and unit included).
    if (heading_ != nullptr) heading_->setBuddy(control);
  }

 protected:
  // Accepting the press makes this row receive the matching release. Without a control the press
  // is left to the parent widget.
  void mousePressEvent(QMouseEvent* event) override { event->setAccepted(control_ != nullptr); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // As with a button, letting go outside the row cancels the click.
    if (control_ == nullptr || !rect().contains(event->position().toPoint())) return;
    // click() toggles the box and emits toggled, so the state is written just as by a click on the
    // box itself. A disabled box ignores it.
    if (auto* check = qobject_cast<QCheckBox*>(control_.data())) {
      check->click();
    } else {
      control_->setFocus(Qt::MouseFocusReason);
    }
  }

 private:
  // Becomes null when the widget is deleted, so a late click finds no control rather than a
  // dangling pointer.
  QPointer<QWidget> control_;
  QPointer<QLabel> heading_;
};

namespace {

constexpr std::array<int, 6> kFrameRates = {15, 30, 60, 120, 144, 240};
// The position in this list is also the combo box index, and kNamingKeys must keep the same order:
// entry 2 is Italian in both.
constexpr std::array<NamingSystem, 5> kNamings = {NamingSystem::English, NamingSystem::German,
                                                  NamingSystem::Italian, NamingSystem::Japanese,
                                                  NamingSystem::Karaoke};
constexpr std::array<const char*, 5> kNamingKeys = {"naming.english", "naming.german", "naming.italian",
                                                    "naming.japanese", "naming.karaoke"};
// Slider steps as whole numbers: confidence in 0.05, the time axis in 0.5 s.
constexpr double kConfidenceStep = 0.05;
constexpr double kHistoryStep = 0.5;

QLabel* makeLabel(QWidget* parent, const QString& classes = {}) {
  auto* label = new QLabel(parent);
  if (!classes.isEmpty()) setStyleClass(label, classes);
  label->setWordWrap(true);
  return label;
}

QSlider* makeSlider(QWidget* parent, int from, int to) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(from, to);
  slider->setSingleStep(1);
  // Page keys and groove clicks move as finely as the arrow keys; Qt's default page step is 10.
  slider->setPageStep(1);
  return slider;
}

// For use in watches. Without the blocker valueChanged would write the slider's coarser value back
// to the state: a confidence of 0.72 sits at step 14 and would turn into 0.70.
void setSliderQuietly(QSlider* slider, int value) {
  const QSignalBlocker block(slider);
  slider->setValue(value);
}

void selectQuietly(QComboBox* box, const QVariant& value) {
  const QSignalBlocker block(box);
  // findData gives -1 for a value that is not in the list, which leaves the box without a
  // selection.
  box->setCurrentIndex(box->findData(value));
}

// Rebuilds the list with "default" always first. The chosen device is looked up by its id, not by
// its position, so it stays selected when devices come, go or change order. If it is not in the
// list, the box shows no selection while the state keeps the id.
void fillDevices(QComboBox* box, Language language, const std::vector<AudioDeviceEntry>& devices,
                 const std::string& chosen) {
  // Clearing and refilling moves the current index several times; none of these moves may look
  // like a choice.
  const QSignalBlocker block(box);
  box->clear();
  box->addItem(qs(lookupText(language, "settings.default")), QStringLiteral("default"));
  for (const AudioDeviceEntry& device : devices) {
    box->addItem(QString::fromStdString(device.label), QString::fromStdString(device.deviceId));
  }
  box->setCurrentIndex(box->findData(QString::fromStdString(chosen)));
}

// A heading with small buttons or a check box at its right.
QHBoxLayout* labelRow(SettingsRow* row, QLabel* heading) {
  auto* line = new QWidget(row);
  setStyleClass(line, "settings__label-row");
  auto* lineLayout = new QHBoxLayout(line);
  lineLayout->setContentsMargins(0, 0, 0, 0);
  // The heading leaves the row's layout before it joins the new line, and the line then takes
  // place 0, where addRow had put the heading. The stretch of 1 gives the heading the free width,
  // so whatever the caller adds to the line ends up at the right.
  row->box()->removeWidget(heading);
  heading->setParent(line);
  lineLayout->addWidget(heading, 1);
  row->box()->insertWidget(0, line);
  return lineLayout;
}

QPushButton* miniButton(QWidget* owner, const QString& text) {
  auto* button = new QPushButton(text, owner);
  setStyleClass(button, "btn-mini");
  usePointingCursor(button);
  return button;
}

// The hint goes to the end of the row, so it has to be called after the control it explains has
// been added.
QLabel* hint(SettingsRow* row) {
  QLabel* label = makeLabel(row, "hint");
  row->box()->addWidget(label);
  return label;
}

// Waits for one export and shows its message. Both parameters are taken by value, so they live in
// the coroutine and not in the click handler that started it. Exceptions are caught here because
// the callers drop the task and nobody else would see them.
QCoro::Task<> showExportResult(QPointer<SettingsPanel> panel, QCoro::Task<SaveResult> action) {
  try {
    const SaveResult result = co_await std::move(action);
    // Checked after the wait, since the panel can be closed while a dialog is open or a file is
    // being written.
    if (panel) panel->setExportStatus(result.message);
  } catch (const std::exception& error) {
    // A failing dialog or write leaves the line as it was.
    logWarning("export failed", error.what());
  }
}

}  // namespace

SettingsPanel::SettingsPanel(const SettingsPorts& ports, QWidget* parent)
    : QFrame(parent), state_(ports.state) {
  setStyleClass(this, "settings");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(9, 9, 9, 9);  // 0.6rem
  layout->setSpacing(8);                   // 0.5rem

  // The order of these calls is the order of the rows on screen.
  addExportRow(ports.exports, ports.exportScoreCsv);
  addLanguageRow();
  if (ports.canCaptureSystemAudio) addSourceRow();
  addInputDeviceRow(ports.devices, ports.primeDeviceLabels);
  addEchoRow();
  if (ports.canSelectOutputDevice) addOutputDeviceRow();
  addNamingRow();
  addConfidenceRow();
  addThresholdRow();
  addRangeRow();
  addBoundRows();
  addHistoryRow();
  addFpsRow();
  addPreciseRow();
  addSmoothRow();
  addSegmenterRow();
  if (ports.latency != nullptr) addLatencyRow(*ports.latency);
  if (ports.guide != nullptr && ports.openDialog != nullptr) {
    // The guide section is a row of its own and does not pass through addRow, so its heading is
    // not among those rowTexts returns.
    guide_ = new GuideSection(state_, *ports.guide, *ports.openDialog, this);
    layout->addWidget(guide_);
  }
  addAboutRow();
}

// The common start of a row: the heading is registered with the row before the caller can use
// labels(), and it is the first item in the box, which labelRow relies on. Its text stays empty
// until the caller's watch fills it.
std::pair<SettingsRow*, QLabel*> SettingsPanel::addRow() {
  auto* row = new SettingsRow(this);
  layout()->addWidget(row);
  QLabel* heading = makeLabel(row);
  row->setHeading(heading);
  headings_.push_back(heading);
  row->box()->addWidget(heading);
  return {row, heading};
}

// A row whose only control is a check box at the right of the heading. read and write connect it
// to one setting; read runs inside a watch, so it has to use get() for changes to reach the box.
// The two keys are kept as pointers and must outlive the panel, as string literals do.
std::pair<SettingsRow*, QCheckBox*> SettingsPanel::addSwitchRow(const char* textKey, const char* hintKey,
                                                                std::function<bool()> read,
                                                                std::function<void(bool)> write) {
  auto [row, heading] = addRow();
  QHBoxLayout* line = labelRow(row, heading);
  auto* box = new QCheckBox(row);
  line->addWidget(box);
  row->labels(box);
  QLabel* rowHint = hint(row);
  connect(box, &QCheckBox::toggled, this, std::move(write));
  // heading = heading copies the pointer out of the structured binding, which a plain capture does
  // not allow before C++20.
  bindings_.push_back(watch([this, heading = heading, rowHint, textKey, hintKey] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, textKey)));
    rowHint->setText(qs(lookupText(language, hintKey)));
  }));
  // Kept apart from the texts, so the box is set again only when a value that read() uses changes.
  bindings_.push_back(watch([box, read = std::move(read)] {
    const QSignalBlocker block(box);
    box->setChecked(read());
  }));
  return {row, box};
}

// One button for each export, all sharing one status line. The score export is optional: an empty
// function means that no button is made for it.
void SettingsPanel::addExportRow(ExportActions& exports,
                                 const std::function<QCoro::Task<SaveResult>()>& exportScoreCsv) {
  auto [row, heading] = addRow();
  auto* buttons = new QWidget(row);
  setStyleClass(buttons, "controls__row");
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(6);
  using Action = QCoro::Task<SaveResult> (ExportActions::*)();
  // The file formats are named alike in both languages; "Notes CSV" and "Score CSV" are worded.
  const std::array<std::pair<const char*, Action>, 4> kinds = {
      std::pair{"WAV", &ExportActions::exportWav}, std::pair{"MIDI", &ExportActions::exportMidi},
      std::pair{"CSV", &ExportActions::exportCsv},
      std::pair{"export.notes_csv", &ExportActions::exportNotes}};
  // "WAV", "MIDI" and "CSV" are final texts, while the fourth entry is a text key that the watch
  // below replaces with its wording.
  for (const auto& [text, action] : kinds) {
    auto* button = new FadingButton(QString::fromLatin1(text), kButtonFadeMs, buttons);
    setStyleClass(button, "btn btn--ghost");
    usePointingCursor(button);
    // With the width hint ignored the buttons share the row evenly, whatever the length of their
    // texts.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttonsLayout->addWidget(button);
    exportButtons_.push_back(button);
    // exports is captured by reference, the member pointer by value, since the array holding it
    // ends with this method.
    connect(button, &QPushButton::clicked, this, [this, &exports, action = action] {
      showExportResult(QPointer<SettingsPanel>(this), (exports.*action)());
    });
  }
  if (exportScoreCsv) {
    auto* button = new FadingButton(QString(), kButtonFadeMs, buttons);
    setStyleClass(button, "btn btn--ghost");
    usePointingCursor(button);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    buttonsLayout->addWidget(button);
    exportButtons_.push_back(button);
    // The function is copied into the handler, because the parameter is only a reference to the
    // caller's object.
    connect(button, &QPushButton::clicked, this,
            [this, exportScoreCsv] { showExportResult(QPointer<SettingsPanel>(this), exportScoreCsv()); });
  }
  row->box()->addWidget(buttons);
  exportStatus_ = hint(row);
  // Stays hidden until setExportStatus brings a message.
  exportStatus_->hide();
  bindings_.push_back(watch([this, heading = heading] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "export")));
    // Goes by the order in which the buttons were added: 0 to 2 are the file formats, 3 the notes
    // and 4, if present, the score.
    exportButtons_[3]->setText(qs(lookupText(language, "export.notes_csv")));
    if (exportButtons_.size() > 4) exportButtons_[4]->setText(qs(lookupText(language, "export.score_csv")));
  }));
}

void SettingsPanel::addLanguageRow() {
  auto [row, heading] = addRow();
  language_ = new QComboBox(row);
  // Each language is named in itself and stays so whatever the interface language; the code in the
  // item data is what gets parsed.
  language_->addItem(QStringLiteral("日本語"), QStringLiteral("ja"));
  language_->addItem(QStringLiteral("English"), QStringLiteral("en"));
  row->box()->addWidget(language_);
  row->labels(language_);
  // activated fires on a user's choice only, not when the watch sets the index.
  connect(language_, &QComboBox::activated, this, [this](int index) {
    const auto language = parseLanguageCode(language_->itemData(index).toString().toStdString());
    if (language) state_.setLang(*language);
  });
  bindings_.push_back(watch([this, heading = heading] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "language")));
    selectQuietly(language_, qs(languageCode(language)));
  }));
}

// Only where system audio can be captured.
void SettingsPanel::addSourceRow() {
  auto [row, heading] = addRow();
  source_ = new QComboBox(row);
  // The handler and the watch below go by position, so the microphone must stay at 0 and system
  // audio at 1. The texts are empty until the watch words them.
  source_->addItem(QString(), QStringLiteral("mic"));
  source_->addItem(QString(), QStringLiteral("system"));
  row->box()->addWidget(source_);
  row->labels(source_);
  QLabel* sourceHint = hint(row);
  connect(source_, &QComboBox::activated, this,
          [this](int index) { state_.inputSource.set(index == 0 ? InputSource::Mic : InputSource::System); });
  bindings_.push_back(watch([this, heading = heading, sourceHint] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.source")));
    const QSignalBlocker block(source_);
    source_->setItemText(0, qs(lookupText(language, "settings.source_mic")));
    source_->setItemText(1, qs(lookupText(language, "settings.source_system")));
    const bool system = state_.inputSource.get() == InputSource::System;
    source_->setCurrentIndex(system ? 1 : 0);
    sourceHint->setText(qs(lookupText(language, "settings.source_hint")));
    // The explanation is shown only while system audio is the chosen source.
    sourceHint->setVisible(system);
  }));
}

// The microphone selector with its two small buttons. Three watches share the work: one for the
// wording and the unlock button, one for the device list, and one that makes the row inert while
// system audio is the source.
void SettingsPanel::addInputDeviceRow(DeviceDirectory& devices,
                                      const std::function<void()>& primeDeviceLabels) {
  auto [row, heading] = addRow();
  inputRow_ = row;
  QHBoxLayout* line = labelRow(row, heading);
  auto* buttons = new QWidget(row);
  setStyleClass(buttons, "settings__btns");
  auto* buttonsLayout = new QHBoxLayout(buttons);
  buttonsLayout->setContentsMargins(0, 0, 0, 0);
  buttonsLayout->setSpacing(4);
  prime_ = miniButton(buttons, QStringLiteral("🔓"));
  refresh_ = miniButton(buttons, QStringLiteral("↻"));
  buttonsLayout->addWidget(prime_);
  buttonsLayout->addWidget(refresh_);
  line->addWidget(buttons);
  inputDevice_ = new QComboBox(row);
  row->box()->addWidget(inputDevice_);
  // Linux screen readers name a selector by the label beside it (its own name is its
  // choice); the heading sits on the line above with the buttons, so a silent twin of it
  // labels the selector.
  auto* selectorLabel = new QLabel(row);
  selectorLabel->setBuddy(inputDevice_);
  selectorLabel->hide();
  QLabel* primeHint = hint(row);
  // The function is copied, as the parameter is only a reference, and it may be empty; the button
  // then does nothing.
  connect(prime_, &QPushButton::clicked, this, [prime = primeDeviceLabels] {
    if (prime) prime();
  });
  connect(refresh_, &QPushButton::clicked, this, [&devices] { devices.refreshDevices(); });
  connect(inputDevice_, &QComboBox::activated, this, [this](int index) {
    // The id is stored rather than the index, because the list is rebuilt whenever the devices
    // change.
    state_.inputDeviceId.set(inputDevice_->itemData(index).toString().toStdString());
  });
  // The effect stays installed for good and only its opacity changes later. setGraphicsEffect
  // hands it to the row, which deletes it.
  auto* dim = new QGraphicsOpacityEffect(row);
  dim->setOpacity(1.0);
  row->setGraphicsEffect(dim);
  bindings_.push_back(watch([this, heading = heading, primeHint, selectorLabel] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.input_device")));
    // Copied after the heading is set, so that the hidden twin carries the same words.
    selectorLabel->setText(heading->text());
    prime_->setToolTip(qs(lookupText(language, "tooltip.prime")));
    refresh_->setToolTip(qs(lookupText(language, "tooltip.refresh")));
    prime_->setAccessibleName(prime_->toolTip());  // "🔓" and "↻" are no names
    refresh_->setAccessibleName(refresh_->toolTip());
    primeHint->setText(qs(lookupText(language, "settings.prime_hint")));
    // Once device labels are available there is nothing left to unlock, so the button and its hint
    // disappear.
    const bool hidden = !state_.labelsAvailable.get();
    prime_->setVisible(hidden);
    primeHint->setVisible(hidden);
  }));
  bindings_.push_back(watch([this] {
    // The language is read here too, because the "default" entry is worded; a language change
    // refills the list and selects the same id again.
    fillDevices(inputDevice_, state_.lang().get(), *state_.inputDevices.get(), state_.inputDeviceId.get());
  }));
  bindings_.push_back(watch([this, dim] {
    const bool system = state_.inputSource.get() == InputSource::System;
    // The class string is replaced as a whole both times, so the base class has to be repeated
    // with the modifier.
    setStyleClass(inputRow_, system ? "settings__row settings__row--disabled" : "settings__row");
    inputRow_->setEnabled(!system);
    // Everything in the inert row says "not allowed", its selector included.
    if (system) {
      inputRow_->setCursor(Qt::ForbiddenCursor);
    } else {
      inputRow_->unsetCursor();
    }
    dim->setOpacity(system ? 0.4 : 1.0);
  }));
}

void SettingsPanel::addEchoRow() {
  // std::tie unpacks the returned pair into the two members, as this row is needed later as well
  // as its check box.
  std::tie(echoRow_, echo_) = addSwitchRow(
      "settings.echo_cancel", "settings.echo_cancel_hint", [this] { return state_.echoCancel().get(); },
      [this](bool on) { state_.setEchoCancel(on); });
}

void SettingsPanel::addLatencyRow(LatencyPort& port) {
  auto [row, heading] = addRow();
  latency_ = new LatencyControl(state_, port, row);
  row->box()->addWidget(latency_);
  // The spin box is named as the control, not the whole LatencyControl, so a click on the row puts
  // the focus where a number can be typed.
  row->labels(latency_->valueBox());
  bindings_.push_back(watch([this, heading = heading] {
    const QString text = qs(lookupText(state_.lang().get(), "settings.latency"));
    heading->setText(text);
    latency_->valueBox()->setAccessibleName(text);  // a spin box does not take its buddy's text
  }));
}

// Only where the output can be chosen.
void SettingsPanel::addOutputDeviceRow() {
  auto [row, heading] = addRow();
  output_ = new QComboBox(row);
  row->box()->addWidget(output_);
  row->labels(output_);
  connect(output_, &QComboBox::activated, this, [this](int index) {
    state_.outputDeviceId.set(output_->itemData(index).toString().toStdString());
  });
  bindings_.push_back(watch([this, heading = heading] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.output_device")));
    // An output device missing from the list leaves the box empty without changing the stored id.
    fillDevices(output_, language, *state_.outputDevices.get(), state_.outputDeviceId.get());
  }));
}

void SettingsPanel::addNamingRow() {
  auto [row, heading] = addRow();
  naming_ = new QComboBox(row);
  // The items start without text and are worded by the watch, so a language change rewrites them
  // in place and leaves the selection alone.
  for (std::size_t i = 0; i < kNamings.size(); ++i) naming_->addItem(QString(), static_cast<int>(i));
  row->box()->addWidget(naming_);
  row->labels(naming_);
  connect(naming_, &QComboBox::activated, this,
          [this](int index) { state_.namingSystem.set(kNamings.at(static_cast<std::size_t>(index))); });
  bindings_.push_back(watch([this, heading = heading] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.naming")));
    const QSignalBlocker block(naming_);
    for (std::size_t i = 0; i < kNamingKeys.size(); ++i) {
      naming_->setItemText(static_cast<int>(i), qs(lookupText(language, kNamingKeys[i])));
    }
    // The position found in kNamings is the index to select: Japanese, for example, is 3.
    const auto chosen = std::find(kNamings.begin(), kNamings.end(), state_.namingSystem.get());
    naming_->setCurrentIndex(static_cast<int>(chosen - kNamings.begin()));
  }));
}

void SettingsPanel::addConfidenceRow() {
  auto [row, heading] = addRow();
  // 1.0 / 0.05 gives 20 steps, so the slider runs from 0 to 20 for a confidence of 0 to 1.
  confidence_ = makeSlider(row, 0, static_cast<int>(std::lround(1.0 / kConfidenceStep)));
  row->box()->addWidget(confidence_);
  row->labels(confidence_);
  connect(confidence_, &QSlider::valueChanged, this,
          [this](int value) { state_.confidenceThreshold.set(value * kConfidenceStep); });
  bindings_.push_back(watch([this, heading = heading] {
    const double threshold = state_.confidenceThreshold.get();
    heading->setText(QString::fromStdString(
        settingsRowText(state_.lang().get(), "settings.confidence", formatFixed(threshold, 2))));
    // Rounded, not cut off, since these divisions are inexact in doubles: 0.15 / 0.05 comes out
    // just under 3, and a plain cast would put the slider at 2.
    setSliderQuietly(confidence_, static_cast<int>(std::lround(threshold / kConfidenceStep)));
  }));
}

// The input threshold, with the live level meter.
void SettingsPanel::addThresholdRow() {
  auto [row, heading] = addRow();
  row->box()->addWidget(new LevelMeter(state_, 10, row));
  // Whole decibels over the same -80 to 0 dB span that levelPercent maps to 0..100.
  threshold_ = makeSlider(row, -80, 0);
  row->box()->addWidget(threshold_);
  row->labels(threshold_);
  QLabel* thresholdHint = hint(row);
  connect(threshold_, &QSlider::valueChanged, this,
          [this](int value) { state_.inputThresholdDb.set(value); });
  bindings_.push_back(watch([this, heading = heading, thresholdHint] {
    const Language language = state_.lang().get();
    const int threshold = state_.inputThresholdDb.get();
    heading->setText(QString::fromStdString(
        settingsRowText(language, "settings.input_threshold", std::to_string(threshold), " dB")));
    thresholdHint->setText(qs(lookupText(language, "settings.input_threshold_hint")));
    setSliderQuietly(threshold_, threshold);
  }));
}

// The display range's heading, with the full-range button.
void SettingsPanel::addRangeRow() {
  auto [row, heading] = addRow();
  QHBoxLayout* line = labelRow(row, heading);
  QPushButton* full = miniButton(row, QString());
  line->addWidget(full);
  QLabel* rangeHint = hint(row);
  // A ViewWindow is made on the state for this one call. The bound sliders are not touched here;
  // they follow through their own watch.
  connect(full, &QPushButton::clicked, this, [this] { ViewWindow(state_).showFullRange(); });
  bindings_.push_back(watch([this, heading = heading, full, rangeHint] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.range_label")));
    full->setText(qs(lookupText(language, "settings.show_full")));
    full->setToolTip(qs(lookupText(language, "tooltip.full_range")));
    // The tooltip says more than the short button text, so it also serves as the accessible name.
    full->setAccessibleName(full->toolTip());
    rangeHint->setText(qs(lookupText(language, "settings.range_hint")));
  }));
}

// The two bounds, coupled by ViewWindow so that at least 4 semitones stay between them.
void SettingsPanel::addBoundRows() {
  auto [lowerRow, lowerHeading] = addRow();
  // The slider ranges are shifted by the 4-semitone gap, 30 to 92 here and 34 to 96 for the upper
  // bound. At either slider's end the other bound still has room inside 30 to 96.
  lower_ = makeSlider(lowerRow, 30, 92);
  lowerRow->box()->addWidget(lower_);
  lowerRow->labels(lower_);
  auto [upperRow, upperHeading] = addRow();
  upper_ = makeSlider(upperRow, 34, 96);
  upperRow->box()->addWidget(upper_);
  upperRow->labels(upper_);
  // One slider can move both bounds. The new bounds come back through the watch below, which sets
  // both sliders quietly, so the pushed slider does not report a move of its own.
  connect(lower_, &QSlider::valueChanged, this,
          [this](int value) { ViewWindow(state_).moveLowerBound(value); });
  connect(upper_, &QSlider::valueChanged, this,
          [this](int value) { ViewWindow(state_).moveUpperBound(value); });
  bindings_.push_back(watch([this, lowerHeading = lowerHeading, upperHeading = upperHeading] {
    const Language language = state_.lang().get();
    // The headings show note names, so the naming system and the language rewrite them as well as
    // the bounds do.
    const NamingSystem naming = state_.namingSystem.get();
    const double lower = state_.viewLowerMidi.get();
    const double upper = state_.viewUpperMidi.get();
    lowerHeading->setText(QString::fromStdString(
        settingsRowText(language, "settings.lower", midiName(lower, naming, language))));
    upperHeading->setText(QString::fromStdString(
        settingsRowText(language, "settings.upper", midiName(upper, naming, language))));
    // The bounds can lie between semitones; the slider then shows the nearest one, 60 for 59.6,
    // while the state keeps the fraction.
    setSliderQuietly(lower_, static_cast<int>(std::lround(lower)));
    setSliderQuietly(upper_, static_cast<int>(std::lround(upper)));
  }));
}

void SettingsPanel::addHistoryRow() {
  auto [row, heading] = addRow();
  // Counted in half seconds, so 2 to 60 stands for 1 to 30 s.
  history_ = makeSlider(row, 2, 60);
  row->box()->addWidget(history_);
  row->labels(history_);
  QLabel* historyHint = hint(row);
  connect(history_, &QSlider::valueChanged, this,
          [this](int value) { ViewWindow(state_).setHistorySeconds(value * kHistoryStep); });
  bindings_.push_back(watch([this, heading = heading, historyHint] {
    const Language language = state_.lang().get();
    const double seconds = state_.historySeconds.get();
    heading->setText(QString::fromStdString(
        settingsRowText(language, "settings.history_seconds", formatFixed(seconds, 1), "s")));
    historyHint->setText(qs(lookupText(language, "settings.history_hint")));
    // A time between two steps keeps its exact figure in the heading while the slider takes the
    // nearest step: 7.3 s is 14.6 steps and shows as 15.
    setSliderQuietly(history_, static_cast<int>(std::lround(seconds / kHistoryStep)));
  }));
}

void SettingsPanel::addFpsRow() {
  auto [row, heading] = addRow();
  fps_ = new QComboBox(row);
  // The rate itself is the item data. Both directions use it instead of the position, so the list
  // can be extended without touching the handler.
  for (const int rate : kFrameRates) fps_->addItem(QStringLiteral("%1 fps").arg(rate), rate);
  row->box()->addWidget(fps_);
  row->labels(fps_);
  QLabel* fpsHint = hint(row);
  connect(fps_, &QComboBox::activated, this,
          [this](int index) { state_.setFps(fps_->itemData(index).toInt()); });
  bindings_.push_back(watch([this, heading = heading, fpsHint] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.fps")));
    fpsHint->setText(qs(lookupText(language, "settings.fps_hint")));
    // A stored rate that is not in the list is left as it is, and the box shows no selection.
    selectQuietly(fps_, state_.fps().get());
  }));
}

// Precise pitch: refining each frame in the waveform, on unless turned off.
void SettingsPanel::addPreciseRow() {
  // Only the check box is kept; addSwitchRow has already connected the row and its texts.
  precise_ = addSwitchRow(
                 "settings.precise", "settings.precise_hint", [this] { return state_.precisePitch().get(); },
                 [this](bool on) { state_.setPrecisePitch(on); })
                 .second;
}

// Pitch smoothing: decoding the live line a few frames behind, off unless turned on.
void SettingsPanel::addSmoothRow() {
  smooth_ = addSwitchRow(
                "settings.smooth", "settings.smooth_hint", [this] { return state_.pitchSmoothing().get(); },
                [this](bool on) { state_.setPitchSmoothing(on); })
                .second;
}

// Which rule finds the notes of a take: the exports' and the graph's notes follow it.
void SettingsPanel::addSegmenterRow() {
  auto [row, heading] = addRow();
  segmenter_ = new QComboBox(row);
  // Simple must stay at 0 and Accurate at 1: the handler and the watch go by position and do not
  // read the item data.
  segmenter_->addItem(QString(), static_cast<int>(NoteSegmenter::Simple));
  segmenter_->addItem(QString(), static_cast<int>(NoteSegmenter::Accurate));
  row->box()->addWidget(segmenter_);
  row->labels(segmenter_);
  QLabel* rowHint = hint(row);
  connect(segmenter_, &QComboBox::activated, this, [this](int index) {
    state_.setNoteSegmenter(index == 1 ? NoteSegmenter::Accurate : NoteSegmenter::Simple);
  });
  bindings_.push_back(watch([this, heading = heading, rowHint] {
    const Language language = state_.lang().get();
    heading->setText(qs(lookupText(language, "settings.segmenter")));
    rowHint->setText(qs(lookupText(language, "settings.segmenter_hint")));
    const QSignalBlocker block(segmenter_);
    segmenter_->setItemText(0, qs(lookupText(language, "segmenter.simple")));
    segmenter_->setItemText(1, qs(lookupText(language, "segmenter.accurate")));
    segmenter_->setCurrentIndex(state_.noteSegmenter().get() == NoteSegmenter::Accurate ? 1 : 0);
  }));
}

// Built without addRow, since the row has a button and no heading. It therefore has no control to
// label, and a click beside the button does nothing.
void SettingsPanel::addAboutRow() {
  auto* row = new SettingsRow(this);
  layout()->addWidget(row);
  about_ = new QPushButton(row);
  setStyleClass(about_, "btn btn--ghost");
  about_->setCursor(Qt::PointingHandCursor);
  row->box()->addWidget(about_);
  connect(about_, &QPushButton::clicked, this, [this] {
    // The dialog belongs to the main window, so it outlives this panel's closing.
    auto* dialog = new AboutDialog(state_.lang().peek(), bundledAboutTexts(), window());
    // open() shows the dialog modally and returns at once, so the handler does not block the event
    // loop.
    dialog->open();
  });
  bindings_.push_back(watch([this] { about_->setText(qs(lookupText(state_.lang().get(), "about"))); }));
}

// An empty message hides the line, so an export that ends without one also removes the message of
// the export before it.
void SettingsPanel::setExportStatus(const std::string& text) {
  exportStatus_->setText(QString::fromStdString(text));
  exportStatus_->setVisible(!text.empty());
}

// The headings in the order their rows were added, as worded now. Rows built without addRow, the
// guide section and the About button, are not included.
std::vector<QString> SettingsPanel::rowTexts() const {
  std::vector<QString> texts;
  for (const QLabel* heading : headings_) texts.push_back(heading->text());
  return texts;
}

}  // namespace larkline
