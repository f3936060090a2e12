#pragma once
// The settings kept between runs: their keys, stored texts, defaults and the rules
// that turn a stored text (or its absence) into a value.
//
// Stored texts: lang "ja" / "en"; fps the decimal integer ("15" ... "240");
// echoCancel "true" / "false"; precise "on" / "off"; smooth "on" / "off"; segmenter
// "simple" / "accurate"; latencyMs the decimal integer 0 ... 1000. A text that does not validate is
// ignored, never rewritten.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/values/language.h"
#include "core/values/note_segmenter.h"

namespace larkline {

inline constexpr std::string_view kLangKey = "lrk.lang";
inline constexpr std::string_view kFpsKey = "lrk.fps";
inline constexpr std::string_view kEchoCancelKey = "lrk.echoCancel";
inline constexpr std::string_view kPrecisePitchKey = "lrk.precise";
inline constexpr std::string_view kPitchSmoothingKey = "lrk.smooth";
inline constexpr std::string_view kNoteSegmenterKey = "lrk.segmenter";
inline constexpr std::string_view kLatencyKey = "lrk.latencyMs";

// The frame rates the settings panel offers.
inline constexpr std::array<int, 6> kAllowedFps = {15, 30, 60, 120, 144, 240};

// Phones get a lighter redraw rate and a less sensitive silence gate.
constexpr int defaultFps(bool phone) { return phone ? 30 : 60; }
constexpr int defaultInputThresholdDb(bool phone) { return phone ? -50 : -55; }

// The integer spelled by the leading decimal digits of text, after optional white space
// and one optional sign; anything after the digits is ignored ("120abc" -> 120,
// "  +60" -> 60). No digits -> nothing. Values beyond the int range saturate.
std::optional<long long> parseLeadingInteger(std::string_view text);

// A stored frame rate when it is one of kAllowedFps, else the default for the device.
int chooseFps(const std::optional<std::string>& stored, bool phone);

// Exactly "true" -> on; anything else, or nothing stored -> off.
bool chooseEchoCancel(const std::optional<std::string>& stored);

// Exactly "ja" or "en" is taken; otherwise Japanese when the preferred language tag,
// lower-cased, begins with "ja" (ja, ja-JP), else English.
Language chooseLanguage(const std::optional<std::string>& stored, std::string_view preferredTag);

constexpr std::string_view echoCancelText(bool on) { return on ? "true" : "false"; }

// Precise pitch is on unless exactly "off" is stored: the model's own cents are too coarse for
// a tuner.
bool choosePrecisePitch(const std::optional<std::string>& stored);
constexpr std::string_view precisePitchText(bool on) { return on ? "on" : "off"; }

// Pitch smoothing delays the live line by up to 4 frames, so it is off unless exactly "on" is
// stored.
bool choosePitchSmoothing(const std::optional<std::string>& stored);
constexpr std::string_view pitchSmoothingText(bool on) { return on ? "on" : "off"; }

// The window's exports keep the simple rule unless exactly "accurate" is stored.
NoteSegmenter chooseNoteSegmenter(const std::optional<std::string>& stored);
constexpr std::string_view noteSegmenterSettingText(NoteSegmenter segmenter) {
  return segmenter == NoteSegmenter::Accurate ? "accurate" : "simple";
}

// The delay from the output to the microphone that guide scoring compensates, in ms.
inline constexpr int kMaxLatencyMs = 1000;
// A stored whole number of milliseconds in 0 ... kMaxLatencyMs, else 0.
int chooseLatencyMs(const std::optional<std::string>& stored);
int clampLatencyMs(long long ms);

}  // namespace larkline
