#pragma once
// The developer console's language: one line such as `_lrk.voicedTail(5)` in, one line of
// JSON out. Members and their default counts are those of the diagnostic records: frames(),
// presses(), lastFrame(), voicedTail(n = 10), rawTail(n = 20), confDist(n = 100), state().
// Anything else (an unknown member, a malformed line, a count that is negative, not a whole
// number, too large or followed by junk) is answered {"error":"..."}; nothing is ever thrown.
//
// Interface thread only (answering reads AppState and the history's clock).
//
//   answerDiagnosticLine("_lrk.voicedTail(5)", history, state)
//     -> [{"t":"1.240","hz":"220.0","midi":"57.00","conf":"0.912"}]
//   answerDiagnosticLine("_lrk.nope()", history, state)
//     -> {"error":"unknown member: nope (members: frames, presses, lastFrame, ...)"}
//   answerDiagnosticLine("   ", history, state)  -> ""  (a blank line gets no answer)
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace larkline {

class AppState;
class FrameHistory;

enum class DiagnosticMember { Frames, Presses, LastFrame, VoicedTail, RawTail, ConfDist, State };

// The largest count accepted. The history never holds more than a few thousand frames, so
// any count this size already means "all of them".
inline constexpr std::size_t kMaxDiagnosticCount = 1'000'000;

struct DiagnosticCall {
  DiagnosticMember member = DiagnosticMember::State;
  std::optional<std::size_t> count;  // none: the member's default (or it takes none)

  friend bool operator==(const DiagnosticCall&, const DiagnosticCall&) = default;
};

// Exactly one of the three: a call, an error text, or neither for a blank line.
struct DiagnosticParse {
  std::optional<DiagnosticCall> call;
  std::optional<std::string> error;

  bool blank() const { return !call && !error; }
};

// Grammar, spaces and tabs allowed between the parts:
//   _lrk . member ( [count] ) [;]
// count: decimal digits only, at most kMaxDiagnosticCount; only the three tail members take one.
DiagnosticParse parseDiagnosticLine(std::string_view line);

// The answer to a line: the member's JSON, an error record, or "" for a blank line.
std::string answerDiagnosticLine(std::string_view line, const FrameHistory& history, const AppState& state);

// {"error":"<message>"} with the message escaped for JSON.
std::string diagnosticErrorJson(std::string_view message);

}  // namespace larkline
