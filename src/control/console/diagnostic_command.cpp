/*
 * Turns one console line into a call and answers it from the current state. A scanner walks the
 * line once without going back, and the member table supplies both the accepted names and whether
 * a count may follow. Parsing reports its first mismatch as text instead of throwing; the
 * answering function wraps that text in JSON, or passes the call's data to the matching diagnostic
 * record.
 */
#include "control/console/diagnostic_command.h"

#include <array>
#include <cstdio>
#include <string>

#include "core/diagnostics/diagnostic_records.h"
#include "core/state/app_state.h"
#include "core/timeline/frame_history.h"

namespace larkline {

namespace {

struct MemberInfo {
  std::string_view name;
  DiagnosticMember member;
  bool takesCount;
};

// The row order is the order in which error messages list the members. A new member needs a row
// here and a case in answerDiagnosticLine().
constexpr std::array kMembers = std::to_array<MemberInfo>({
    {"frames", DiagnosticMember::Frames, false},
    {"presses", DiagnosticMember::Presses, false},
    {"lastFrame", DiagnosticMember::LastFrame, false},
    {"voicedTail", DiagnosticMember::VoicedTail, true},
    {"rawTail", DiagnosticMember::RawTail, true},
    {"confDist", DiagnosticMember::ConfDist, true},
    {"state", DiagnosticMember::State, false},
});

// The error texts in parseDiagnosticLine() spell this name out, so a rename must change them too.
constexpr std::string_view kHookName = "_lrk";

std::string memberList() {
  std::string list;
  for (const MemberInfo& info : kMembers) {
    if (!list.empty()) list += ", ";
    list += info.name;
  }
  return list;
}

// Digits may also come first, so the 5x in _lrk.5x() is read as one name and reported as an
// unknown member.
bool isIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the line left to right; every step either consumes what it expects or says what it
// found instead.
class Scanner {
 public:
  // Keeps a view, as do the pieces it returns, so the line's text must outlive them all.
  explicit Scanner(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool atEnd() const { return pos_ == text_.size(); }
  // On a mismatch it skips spaces but leaves the character, so peek() can then name it in the
  // error.
  bool take(char c) {
    skipSpace();
    if (atEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  std::string_view identifier() {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isIdentifierChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::string_view digits() {
    skipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  char peek() {
    skipSpace();
    return atEnd() ? '\0' : text_[pos_];
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

DiagnosticParse failure(std::string message) { return {std::nullopt, std::move(message)}; }

// What the line holds where something else was expected, safe to quote: printable ASCII only.
std::string describeFound(char c) {
  if (c == '\0') return "end of line";
  // Non-ASCII bytes fail this test whether char is signed or not.
  if (c > ' ' && c < 0x7f) return std::string("'") + c + "'";
  return "an unexpected character";
}

std::optional<std::size_t> parseCount(std::string_view digits) {
  std::size_t value = 0;
  for (const char c : digits) {
    // The limit is checked after each digit: 1000001 reaches 100000, then 1000001, and is refused.
    // Before each multiplication the value is at most 1000000, so it can't wrap.
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > kMaxDiagnosticCount) return std::nullopt;  // stops long before overflow
  }
  return value;
}

}  // namespace

std::string diagnosticErrorJson(std::string_view message) {
  std::string json = R"({"error":")";
  for (const char c : message) {
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          std::array<char, 7> escaped{};
          std::snprintf(escaped.data(), escaped.size(), "\\u%04x", static_cast<unsigned>(c));
          json += escaped.data();
        } else {
          json += c;
        }
    }
  }
  json += "\"}";
  return json;
}

DiagnosticParse parseDiagnosticLine(std::string_view line) {
  Scanner in(line);
  in.skipSpace();
  if (in.atEnd()) return {};

  const std::string_view hook = in.identifier();
  if (hook != kHookName) return failure("expected _lrk.<member>(...) (members: " + memberList() + ")");
  if (!in.take('.')) return failure("expected '.' after _lrk, found " + describeFound(in.peek()));

  const std::string_view name = in.identifier();
  if (name.empty()) return failure("expected a member name after '_lrk.', found " + describeFound(in.peek()));
  const MemberInfo* info = nullptr;
  for (const MemberInfo& candidate : kMembers) {
    if (candidate.name == name) info = &candidate;
  }
  if (info == nullptr) {
    return failure("unknown member: " + std::string(name) + " (members: " + memberList() + ")");
  }
  if (!in.take('('))
    return failure("expected '(' after " + std::string(name) + ", found " + describeFound(in.peek()));

  DiagnosticCall call{info->member, std::nullopt};
  // Looked at before the digits, to give -5 a clearer message than the whole-number one. Members
  // without a count get this message too.
  if (in.peek() == '-') return failure(std::string(name) + ": the count must not be negative");
  const std::string_view digits = in.digits();
  if (!digits.empty()) {
    if (!info->takesCount) return failure(std::string(name) + " takes no argument");
    call.count = parseCount(digits);
    if (!call.count)
      return failure(std::string(name) + ": the count is too large (at most " +
                     std::to_string(kMaxDiagnosticCount) + ")");
  }
  // For voicedTail(2.5) the digits stop after 2, so the closing bracket is missed at '.' and the
  // message quotes that character.
  if (!in.take(')')) {
    if (!info->takesCount) return failure(std::string(name) + " takes no argument");
    return failure(std::string(name) + ": the count must be a whole number, found " +
                   describeFound(in.peek()));
  }
  // The result is ignored because the semicolon is optional; a second one is caught below as
  // leftover text.
  in.take(';');  // as typed in a script console
  in.skipSpace();
  if (!in.atEnd()) return failure("unexpected " + describeFound(in.peek()) + " after the call");
  return {call, std::nullopt};
}

std::string answerDiagnosticLine(std::string_view line, const FrameHistory& history, const AppState& state) {
  const DiagnosticParse parsed = parseDiagnosticLine(line);
  if (parsed.error) return diagnosticErrorJson(*parsed.error);
  if (!parsed.call) return {};

  const DiagnosticCall& call = *parsed.call;
  const SharedList<PitchFrame> frames = state.frames.peek();
  switch (call.member) {
    case DiagnosticMember::Frames:
      return diagnostics::frames(*frames);
    case DiagnosticMember::Presses:
      return diagnostics::presses(*state.presses.peek());
    case DiagnosticMember::LastFrame:
      return diagnostics::lastFrame(*frames);
    case DiagnosticMember::VoicedTail:
      // A count left out takes the default, but an explicit 0 is passed on as 0.
      return diagnostics::voicedTail(*frames, call.count.value_or(diagnostics::defaultVoicedTailCount));
    case DiagnosticMember::RawTail:
      return diagnostics::rawTail(*frames, call.count.value_or(diagnostics::defaultRawTailCount));
    case DiagnosticMember::ConfDist:
      return diagnostics::confDist(*frames, call.count.value_or(diagnostics::defaultConfDistCount));
    case DiagnosticMember::State:
      return diagnostics::state(history, state);
  }
  // Reached only by a value outside the enumerators; having no default lets the compiler warn
  // about a member without a case.
  return diagnosticErrorJson("unknown member");
}

}  // namespace larkline
