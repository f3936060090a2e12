/*
 * Checks the command language of the diagnostic console, where a line of text goes in and a
 * one-line JSON record comes out, or nothing for a blank line. ConsoleFixture fills a live state
 * with known frames and one press. Well-formed calls are compared with the record builders in
 * `diagnostics`, called directly with the count the command should have used. Malformed lines have
 * to come back as an error record that names the problem. The parser and the JSON escaping are
 * also tested alone, without any state.
 */
#include "control/console/diagnostic_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/clock/manual_clock.h"
#include "core/diagnostics/diagnostic_records.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/timeline/frame_history.h"
#include "owned_cell_test_access.h"

namespace larkline {
namespace {

struct ConsoleFixture {
  ConsoleFixture() {
    // 25 frames, every third unvoiced, so each default count cuts the list somewhere else.
    std::vector<PitchFrame> frames;
    for (int i = 0; i < 25; ++i) {
      const bool voiced = i % 3 != 0;
      // Frame 23 is voiced because 23 % 3 is 2. It gets 200 + 23 = 223 Hz, confidence 0.5 + 0.23 =
      // 0.73 and time 0.008 + 23 * 0.016 = 0.376 s. Frame 24 is unvoiced, with zero pitch and
      // confidence.
      frames.push_back({voiced ? 200.0 + i : 0.0, voiced ? 0.5 + 0.01 * i : 0.0, voiced, 0.008 + 0.016 * i});
    }
    history.appendFrames(frames);
    setOwned(state.presses, makeSharedList<ReferencePress>({{1, 60, 0.25, 0.5}}));
  }
  std::span<const PitchFrame> frames() const { return *state.frames.peek(); }
  std::string answer(std::string_view line) const { return answerDiagnosticLine(line, history, state); }

  // The order of these members matters: the state is built on the store, and the history on the
  // state and the clock.
  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};
  FrameHistory history{state, clock};
};

TEST(DiagnosticCommand, EachMemberAnswersWithItsRecordAndItsDefaultCount) {
  const ConsoleFixture f;
  struct Case {
    std::string line;
    // A function rather than a finished string, so the expected record is built in the loop, under
    // the trace that names the line.
    std::function<std::string()> expected;
  };
  // A count above the number of frames gives them all, so 1000000 matches 25. Leading zeros do not
  // mean octal: 007 is 7. Spaces between the parts and one closing semicolon are accepted.
  const std::vector<Case> cases = {
      {"_lrk.frames()", [&] { return diagnostics::frames(f.frames()); }},
      {"_lrk.presses()", [&] { return diagnostics::presses(*f.state.presses.peek()); }},
      {"_lrk.lastFrame()", [&] { return diagnostics::lastFrame(f.frames()); }},
      {"_lrk.state()", [&] { return diagnostics::state(f.history, f.state); }},
      {"_lrk.voicedTail()", [&] { return diagnostics::voicedTail(f.frames(), 10); }},
      {"_lrk.voicedTail(5)", [&] { return diagnostics::voicedTail(f.frames(), 5); }},
      {"_lrk.voicedTail(0)", [&] { return diagnostics::voicedTail(f.frames(), 0); }},
      {"_lrk.rawTail()", [&] { return diagnostics::rawTail(f.frames(), 20); }},
      {"_lrk.rawTail(3)", [&] { return diagnostics::rawTail(f.frames(), 3); }},
      {"_lrk.confDist()", [&] { return diagnostics::confDist(f.frames(), 100); }},
      {"_lrk.confDist(100)", [&] { return diagnostics::confDist(f.frames(), 100); }},
      {"_lrk.confDist(7)", [&] { return diagnostics::confDist(f.frames(), 7); }},
      {"_lrk.rawTail(1000000)", [&] { return diagnostics::rawTail(f.frames(), 25); }},
      // Spacing, a script console's semicolon, a carriage return left by the terminal's reader.
      {"  _lrk . voicedTail ( 5 ) ;  ", [&] { return diagnostics::voicedTail(f.frames(), 5); }},
      {"\t_lrk.state();", [&] { return diagnostics::state(f.history, f.state); }},
      {"_lrk.rawTail(007)", [&] { return diagnostics::rawTail(f.frames(), 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(f.answer(c.line), c.expected());
  }
  // The defaults really cut: 10, 20 and 100 give different lists from "all".
  EXPECT_NE(f.answer("_lrk.voicedTail()"), diagnostics::voicedTail(f.frames(), 25));
  EXPECT_NE(f.answer("_lrk.rawTail()"), diagnostics::rawTail(f.frames(), 25));
}

// Literal texts pin the record format itself, which a comparison with the builders could not. The
// count is applied before the unvoiced frames are dropped, so voicedTail(2) yields one record, not
// two. Its MIDI value is 69 + 12 * log2(223 / 440) = 57.23.
TEST(DiagnosticCommand, AnswersAreTheDocumentedRecords) {
  const ConsoleFixture f;
  // Of the last two frames (23 and 24) only frame 23 is voiced.
  EXPECT_EQ(f.answer("_lrk.voicedTail(2)"), R"([{"t":"0.376","hz":"223.0","midi":"57.23","conf":"0.730"}])");
  EXPECT_EQ(f.answer("_lrk.presses()"), R"([{"id":1,"midi":60,"startTime":0.25,"duration":0.5}])");
}

TEST(DiagnosticCommand, AnythingElseIsAnErrorRecordNeverACrash) {
  const ConsoleFixture f;
  struct Case {
    std::string line;
    std::string says;  // a part of the error message
  };
  // The message names the first thing that does not fit, so 0x10 fails at 'x' after a valid 0. The
  // limit lies between 1000000, accepted above, and 1000001, and a number far too long for an
  // integer has to be refused in the same way. Control and non-ASCII bytes are described, not
  // echoed. The line with a NUL gives its length of 14, since the string would otherwise end at
  // that byte.
  const std::vector<Case> cases = {
      {"_lrk.nope()", "unknown member: nope"},
      {"_lrk.Frames()", "unknown member: Frames"},
      {"_lrk.frames", "expected '(' after frames, found end of line"},
      {"_lrk.frames(", "frames takes no argument"},
      {"_lrk.frames(1)", "frames takes no argument"},
      {"_lrk.state(x)", "state takes no argument"},
      {"_lrk.voicedTail(-5)", "must not be negative"},
      {"_lrk.voicedTail( - 5)", "must not be negative"},
      {"_lrk.voicedTail(1.5)", "whole number, found '.'"},
      {"_lrk.voicedTail(5abc)", "whole number, found 'a'"},
      {"_lrk.voicedTail(abc)", "whole number, found 'a'"},
      {"_lrk.voicedTail(1e3)", "whole number, found 'e'"},
      {"_lrk.voicedTail(0x10)", "whole number, found 'x'"},
      {"_lrk.voicedTail(+5)", "whole number, found '+'"},
      {"_lrk.voicedTail(5, 6)", "whole number, found ','"},
      {"_lrk.voicedTail(1000001)", "too large"},
      {"_lrk.voicedTail(99999999999999999999999999)", "too large"},
      {"_lrk.voicedTail(5) junk", "unexpected 'j' after the call"},
      {"_lrk.voicedTail(5);;", "unexpected ';' after the call"},
      {"_lrk.voicedTail(5", "whole number, found end of line"},
      {"_lrk", "expected '.' after _lrk, found end of line"},
      {"_lrk.", "expected a member name"},
      {"_lrk.(5)", "expected a member name after '_lrk.', found '('"},
      {"lrk.frames()", "expected _lrk.<member>(...)"},
      {"window._lrk.frames()", "expected _lrk.<member>(...)"},
      {"_lrkx.frames()", "expected _lrk.<member>(...)"},
      {"_lrk.frames()\x01", "unexpected an unexpected character"},
      {std::string("_lrk.frames(\0)", 14), "frames takes no argument"},
      {"_lrk.voicedTail(\xe2\x80\x94)", "found an unexpected character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer = f.answer(c.line);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(answer.rfind(R"({"error":")", 0), 0U) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 2), "\"}") << answer;
    EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
    // A reader of the console takes one line as one answer, so a line break inside a record would
    // split it in two.
    EXPECT_EQ(answer.find('\n'), std::string::npos) << answer;
  }
}

TEST(DiagnosticCommand, ABlankLineGetsNoAnswer) {
  const ConsoleFixture f;
  // The empty answer is what makes the console reader write nothing, not even a line break.
  for (const std::string line : {"", "   ", "\t"}) EXPECT_EQ(f.answer(line), "");
}

TEST(DiagnosticCommand, TheParserSaysWhichCallALineIs) {
  EXPECT_EQ(parseDiagnosticLine("_lrk.confDist(12)").call, (DiagnosticCall{DiagnosticMember::ConfDist, 12}));
  EXPECT_EQ(parseDiagnosticLine("_lrk.lastFrame()").call, (DiagnosticCall{DiagnosticMember::LastFrame, {}}));
  // A parse has three outcomes: a call, a blank line, or an error that leaves the call empty.
  EXPECT_TRUE(parseDiagnosticLine(" ").blank());
  const DiagnosticParse bad = parseDiagnosticLine("_lrk.x()");
  EXPECT_FALSE(bad.call.has_value());
  EXPECT_TRUE(bad.error.has_value());
}

TEST(DiagnosticCommand, ErrorTextsAreEscapedForJson) {
  EXPECT_EQ(diagnosticErrorJson("a \"quoted\" \\ path\n\x01"), R"({"error":"a \"quoted\" \\ path\n\u0001"})");
}

}  // namespace
}  // namespace larkline
