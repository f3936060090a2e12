/*
 * Builds each record as a JSON value with ordered keys and dumps it to text, so the order of the
 * members written here is the order in the output. Plain numbers go through number(), while the
 * tail and distribution records carry decimals as text from formatFixed. Those records look only
 * at the newest n frames, cut by lastN. The state record combines the history's times with the
 * current application values.
 */
#include "core/diagnostics/diagnostic_records.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/format/fixed_decimal.h"
#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"

namespace larkline::diagnostics {

namespace {

using Json = nlohmann::ordered_json;  // keys in the documented order, not sorted

// A number as JavaScript prints it: whole values without a fraction, non-finite as null.
Json number(double value) {
  constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53
  if (!std::isfinite(value)) return nullptr;
  // The cast turns 220.0 into 220 and -0.0 into 0, while 0.5 stays a double. The bound keeps the
  // cast well inside the range of int64.
  if (value == std::trunc(value) && std::fabs(value) <= kExactIntegerLimit) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

Json frameRecord(const PitchFrame& frame) {
  return Json{{"hz", number(frame.hz)},
              {"confidence", number(frame.confidence)},
              {"voiced", frame.voiced},
              {"timestamp", number(frame.timestamp)}};
}

Json pressRecord(const ReferencePress& press) {
  return Json{{"id", press.id},
              {"midi", number(press.midi)},
              {"startTime", number(press.startTime)},
              {"duration", number(press.duration)}};
}

// Asking a span for more elements than it has is undefined, so n is cut to the size. The result is
// a view into the caller's frames.
std::span<const PitchFrame> lastN(std::span<const PitchFrame> frames, std::size_t n) {
  return frames.last(std::min(n, frames.size()));
}

// 440 Hz gives 69.00, and 220 Hz, one octave lower, gives 69 + 12 * -1 = 57.00. Zero would give
// minus infinity, which is why rawTail tests hz first.
std::string midiText(double hz) { return formatFixed(69 + 12 * std::log2(hz / 440), 2); }

Json tailRecord(const PitchFrame& frame, std::string midi) {
  return Json{{"t", formatFixed(frame.timestamp, 3)},
              {"hz", formatFixed(frame.hz, 1)},
              {"midi", std::move(midi)},
              {"conf", formatFixed(frame.confidence, 3)}};
}

}  // namespace

std::string frames(std::span<const PitchFrame> frames) {
  // Starts as an array so that no frames dump as [], where a default value would dump as null.
  Json list = Json::array();
  for (const PitchFrame& frame : frames) list.push_back(frameRecord(frame));
  return list.dump();
}

std::string presses(std::span<const ReferencePress> presses) {
  Json list = Json::array();
  for (const ReferencePress& press : presses) list.push_back(pressRecord(press));
  return list.dump();
}

std::string lastFrame(std::span<const PitchFrame> frames) {
  return frames.empty() ? Json(nullptr).dump() : frameRecord(frames.back()).dump();
}

// The cut to n comes before the voiced test, so the list can be shorter than n: ten frames with
// four voiced give four records.
std::string voicedTail(std::span<const PitchFrame> frames, std::size_t n) {
  Json list = Json::array();
  for (const PitchFrame& frame : lastN(frames, n)) {
    if (frame.voiced) list.push_back(tailRecord(frame, midiText(frame.hz)));
  }
  return list.dump();
}

std::string rawTail(std::span<const PitchFrame> frames, std::size_t n) {
  Json list = Json::array();
  for (const PitchFrame& frame : lastN(frames, n)) {
    Json record = tailRecord(frame, frame.hz > 0 ? midiText(frame.hz) : "-");
    record["voiced"] = frame.voiced;
    list.push_back(std::move(record));
  }
  return list.dump();
}

std::string confDist(std::span<const PitchFrame> frames, std::size_t n) {
  const std::span<const PitchFrame> taken = lastN(frames, n);
  // Start values of an empty minimum and maximum, as the console has always shown them.
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  double sum = 0;
  std::size_t zeroCount = 0;
  for (const PitchFrame& frame : taken) {
    // With the running value as first argument, a NaN confidence leaves low and high unchanged,
    // while the sum, and with it the average, becomes NaN.
    low = std::min(low, frame.confidence);
    high = std::max(high, frame.confidence);
    sum += frame.confidence;
    if (frame.hz == 0) ++zeroCount;
  }
  const double average = sum / static_cast<double>(taken.size());  // NaN when nothing was taken
  return Json{{"n", taken.size()},
              {"min", formatFixed(low, 3)},
              {"max", formatFixed(high, 3)},
              {"avg", formatFixed(average, 3)},
              {"zeroCount", zeroCount}}
      .dump();
}

std::string state(const FrameHistory& history, const AppState& appState) {
  // The time and the press list are each read once, so the reported visualLastT is the one the
  // presses were tested against, and the count and the active presses come from the same list.
  const double visualLastT = history.liveDisplayTime();
  const SharedList<ReferencePress> pressList = appState.presses.peek();
  Json active = Json::array();
  for (const ReferencePress& press : *pressList) {
    if (press.isActiveAt(visualLastT)) active.push_back(pressRecord(press));
  }
  return Json{{"lastFrameAudioTime", number(history.lastFrameAudioTime())},
              {"lastFrameWallTime", number(history.lastFrameWallTime())},
              {"visualLastT", number(visualLastT)},
              {"pressCount", pressList->size()},
              {"activePresses", std::move(active)},
              {"inputLevelDb", number(appState.inputLevelDb.peek())},
              {"inputThresholdDb", appState.inputThresholdDb.peek()},
              {"confidenceThreshold", number(appState.confidenceThreshold.peek())}}
      .dump();
}

}  // namespace larkline::diagnostics
