#pragma once
// The records of the developer console (`_lrk.voicedTail(5)` and its siblings), as JSON
// text. Member names, keys and text formats are fixed: tools and notes rely on them.
// Texts hold fixed decimals with "." (formatFixed); numbers are plain JSON numbers, written
// as JavaScript would (integral values without ".0", non-finite values as null).
//
// Interface thread only (the state functions read AppState and the history's clock).
//
//   diagnostics::voicedTail(*state.frames.peek(), 5)
//     -> [{"t":"1.240","hz":"220.0","midi":"57.00","conf":"0.912"}, ...]
#include <cstddef>
#include <span>
#include <string>

#include "core/values/pitch_frame.h"
#include "core/values/reference_press.h"

namespace larkline {

class AppState;
class FrameHistory;

namespace diagnostics {

inline constexpr std::size_t defaultVoicedTailCount = 10;
inline constexpr std::size_t defaultRawTailCount = 20;
inline constexpr std::size_t defaultConfDistCount = 100;

// Every frame: [{"hz":…,"confidence":…,"voiced":…,"timestamp":…}, …].
std::string frames(std::span<const PitchFrame> frames);
// Every press: [{"id":…,"midi":…,"startTime":…,"duration":…}, …].
std::string presses(std::span<const ReferencePress> presses);
// The newest frame as in frames(), or null.
std::string lastFrame(std::span<const PitchFrame> frames);
// The voiced frames among the last n: {"t" 3 decimals, "hz" 1, "midi" 2, "conf" 3}, all texts.
std::string voicedTail(std::span<const PitchFrame> frames, std::size_t n = defaultVoicedTailCount);
// The last n frames as in voicedTail ("midi" is "-" when hz is not above 0), plus "voiced".
std::string rawTail(std::span<const PitchFrame> frames, std::size_t n = defaultRawTailCount);
// Over the last n frames: {"n", "min", "max", "avg" (confidence, 3 decimals), "zeroCount"
// (frames with hz exactly 0)}. No frames: n 0, "Infinity", "-Infinity", "NaN", 0.
std::string confDist(std::span<const PitchFrame> frames, std::size_t n = defaultConfDistCount);
// The clock and live values: lastFrameAudioTime, lastFrameWallTime, visualLastT (the live
// display time), pressCount, activePresses (ending after visualLastT), inputLevelDb,
// inputThresholdDb, confidenceThreshold.
std::string state(const FrameHistory& history, const AppState& appState);

}  // namespace diagnostics
}  // namespace larkline
