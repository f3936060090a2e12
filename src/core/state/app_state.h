#pragma once
// The one store of the interface's settings and live state. Every value is an observable
// Cell (or, for lastVoicedFrame, a Derived value): views and operations read them and are
// refreshed when they change; nothing passes these values around by hand.
//
// Interface thread only. Create exactly one, before any view; it lives until the window
// closes. The environment's store must outlive it.
//
//   MemoryKeyValueStore store;
//   AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "ja-JP"});
//   state.namingSystem.set(NamingSystem::German);
//   state.setFps(120);  // sets fps, then writes "lrk.fps"
//
// The values are declared in the order they come into being at start-up; no value depends
// on a later one. A value owned by another part is an OwnedCell naming its one writer
// (frames: FrameHistory, the view: ViewWindow, ...); everyone else only reads it. The plain
// Cells are the user's choices, set by the controls that offer them.
#include <optional>
#include <string>

#include "core/state/cell.h"
#include "core/state/derived.h"
#include "core/state/input_source.h"
#include "core/state/key_value_store.h"
#include "core/state/owned_cell.h"
#include "core/values/audio_device_entry.h"
#include "core/values/language.h"
#include "core/values/naming_system.h"
#include "core/values/note_segmenter.h"
#include "core/values/pitch_frame.h"
#include "core/values/reference_press.h"

namespace larkline {

// The owners of the values below; each sets only its own.
class FrameHistory;
class MonitorController;
class ReferencePresses;
class ViewWindow;
struct DeviceRefresh;

struct AppEnvironment {
  KeyValueStore& store;
  std::optional<std::string> userAgent;  // none on the desktop: never a phone
  std::string preferredLanguage;         // the system's preferred language tag, e.g. "ja-JP"
};

class AppState {
 public:
  explicit AppState(const AppEnvironment& environment);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  bool isPhone() const { return isPhone_; }

  // Persisted settings: read once here; changed only through these setters, which set the
  // value first (so every observer sees it) and then write it; a failing write is ignored.
  const Cell<Language>& lang() const { return lang_; }
  const Cell<int>& fps() const { return fps_; }
  const Cell<bool>& echoCancel() const { return echoCancel_; }
  const Cell<bool>& precisePitch() const { return precisePitch_; }
  const Cell<bool>& pitchSmoothing() const { return pitchSmoothing_; }
  const Cell<NoteSegmenter>& noteSegmenter() const { return noteSegmenter_; }
  const Cell<int>& latencyMs() const { return latencyMs_; }
  // Sets lang, writes "lrk.lang", then sets documentLanguage.
  void setLang(Language language);
  void setFps(int framesPerSecond);
  void setEchoCancel(bool on);
  void setPrecisePitch(bool on);
  void setPitchSmoothing(bool on);
  void setNoteSegmenter(NoteSegmenter segmenter);
  // Clamped to 0 ... kMaxLatencyMs.
  void setLatencyMs(int ms);

  // The language the application's texts and locale follow; set at start-up and by setLang.
  const Cell<Language>& documentLanguage() const { return documentLanguage_; }

 private:
  KeyValueStore& store_;
  const bool isPhone_;

  std::optional<std::string> readSetting(std::string_view key) const;
  void writeSetting(std::string_view key, std::string_view value);

 public:
  // Start-up step 1.
  OwnedCell<double, ViewWindow> historySeconds{30};  // seconds on the time axis, 1..30
  OwnedCell<SharedList<PitchFrame>, FrameHistory> frames{makeSharedList<PitchFrame>()};  // time-ordered
  // The newest voiced frame of frames, however old; none when there is none.
  Derived<std::optional<PitchFrame>> lastVoicedFrame;

  // Step 2.
  // The user's choices in the settings panel (the command-line tools set them from options).
  Cell<NamingSystem> namingSystem{NamingSystem::English};
  Cell<double> confidenceThreshold{0.4};  // 0..1
  Cell<int> inputThresholdDb;             // -80..0

 private:
  // Step 3.
  Cell<bool> echoCancel_;

 public:
  // Step 4.
  OwnedCell<double, MonitorController> inputLevelDb{-100};
  OwnedCell<double, ViewWindow> viewLowerMidi{36};
  OwnedCell<double, ViewWindow> viewUpperMidi{84};
  OwnedCell<bool, MonitorController> held{false};
  OwnedCell<bool, MonitorController> running{false};
  OwnedCell<bool, MonitorController> recording{false};
  Cell<bool> settingsOpen{false};  // the main window's: its gear button, Escape and the dialog
  OwnedCell<bool, MonitorController> following{true};
  OwnedCell<SharedList<ReferencePress>, ReferencePresses> presses{makeSharedList<ReferencePress>()};

  // Step 5, the diagnostic hook, is installed by the application after construction.

 private:
  // Steps 6 and 7.
  Cell<int> fps_;
  Cell<Language> lang_;
  Cell<Language> documentLanguage_;
  // Beyond the first three settings: read last, so nothing above depends on them.
  Cell<bool> precisePitch_;
  Cell<bool> pitchSmoothing_;
  Cell<NoteSegmenter> noteSegmenter_;
  Cell<int> latencyMs_;

 public:
  // Step 8.
  Cell<InputSource> inputSource{InputSource::Mic};  // the user's choice (settings panel, command line)
  OwnedCell<SharedList<AudioDeviceEntry>, DeviceRefresh> inputDevices{makeSharedList<AudioDeviceEntry>()};
  OwnedCell<SharedList<AudioDeviceEntry>, DeviceRefresh> outputDevices{makeSharedList<AudioDeviceEntry>()};
  // The user's choices (settings panel, command line); a device refresh repairs a lost one.
  Cell<std::string> inputDeviceId{"default"};
  Cell<std::string> outputDeviceId{"default"};
  OwnedCell<bool, DeviceRefresh> labelsAvailable{false};
};

}  // namespace larkline
