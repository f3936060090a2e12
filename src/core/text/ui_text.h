#pragma once
// The two-language interface text table and the texts composed from it.
//
// Pure functions over a fixed table; the language is an argument (the UI passes the
// current `lang`). A missing key comes back unchanged, with no fall-back to the other
// language, so a missing text shows as its key.
//
//   lookupText(Language::English, "status.saved")   == "Saved"
//   lookupText(Language::Japanese, "status.saved")  == "保存"
//   lookupText(Language::English, "no.such.key")    == "no.such.key"
//   recordingStoppedText(Language::English, 3.9)    == "Recording stopped (3s)"
#include <span>
#include <string>
#include <string_view>

#include "core/values/language.h"

namespace larkline {

// One row of the table: a key and its text in each language.
struct UiTextEntry {
  std::string_view key;
  std::string_view japanese;
  std::string_view english;
};

// Every row, in the order the settings and controls use them. Both languages hold exactly the same keys.
std::span<const UiTextEntry> uiTextTable();

// The text of key in language, or key itself when the table has no such key. The result
// points into the table or into key.
std::string_view lookupText(Language language, std::string_view key);

// Transport buttons: "▶ Start", "■ Stop", "▶ Play", "● REC" / "○ REC".
std::string startButtonText(Language language);
std::string stopButtonText(Language language);
std::string playButtonText(Language language);
std::string recButtonText(Language language, bool recording);

// Status line: "Error: <message>", "Switch failed: <message>".
std::string startFailedText(Language language, std::string_view message);
std::string switchFailedText(Language language, std::string_view message);
// "Input lost: <reason>": monitoring stopped because the input or the sound server went away.
std::string inputLostText(Language language, std::string_view reason);

// "Recording stopped (3s)": the recorded length in whole seconds, rounded down (seconds >= 0).
std::string recordingStoppedText(Language language, double seconds);

// Export results: "Saved: <path>" and "Saved: <path> (12 notes)" / "保存: <path> (12 音)".
std::string savedText(Language language, std::string_view path);
std::string savedMidiText(Language language, std::string_view path, int noteCount);

// A settings row with a value: label, ": ", value, then unit exactly as given,
// so the caller chooses the spacing: (…, "settings.input_threshold", "-55", " dB") gives
// "Input threshold: -55 dB"; (…, "settings.history_seconds", "30.0", "s") gives
// "Time axis (seconds): 30.0s".
std::string settingsRowText(Language language, std::string_view labelKey, std::string_view value,
                            std::string_view unit = {});

}  // namespace larkline
