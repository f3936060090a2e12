// Every tool turns a malformed command line into the usage exit code and one line that says
// what is wrong, before it touches a model, a file or the sound server.
#include <gtest/gtest.h>

#include <sstream>

#include "app/tools/analyze_command.h"
#include "app/tools/audio_commands.h"
#include "app/tools/exit_codes.h"
#include "app/tools/monitor_command.h"

namespace larkline {
namespace {

using Tool = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

// Fits a command with an additional parameter to the Tool signature, passing an empty value for
// it, so that it can stand in the same table as the others.
int analyze(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return runAnalyzeCommand(args, {}, out, err);
}
int monitor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return runMonitorCommand(args, {}, out, err);
}

// One call and the complete first line it must print to the error stream, including the tool's own
// prefix.
struct Case {
  // A plain function pointer: commands that already have this signature are listed directly,
  // without a wrapper.
  Tool tool;
  std::vector<std::string> args;
  std::string problem;
};

TEST(ToolUsage, MalformedCommandLinesEndWithTheUsageExitCode) {
  // Each row pins the wording of one tool, and similar options differ between tools:
  // --input-threshold takes a number of dB in analyze, but a whole number from -80 to 0 in
  // monitor, so -55.5 fails there. Upper limits share the wording of lower ones, so 90000 seconds
  // is "not a positive number" as well. For tone, -1 is reported as a bad note and not as an
  // unknown option. The row with --latency 1001 also gives --guide, so that the range is the only
  // thing wrong.
  const std::vector<Case> cases = {
      {analyze, {}, "larkline analyze: no input file given"},
      {analyze, {"a.wav", "--bogus"}, "larkline analyze: unknown option --bogus"},
      {analyze, {"--bogus", "a.wav"}, "larkline analyze: unknown option --bogus"},
      {analyze, {"a.wav", "--csv"}, "larkline analyze: --csv needs a value"},
      {analyze,
       {"a.wav", "--confidence", "1.5"},
       "larkline analyze: --confidence needs a number from 0 to 1, not '1.5'"},
      {analyze,
       {"a.wav", "--input-threshold", "inf"},
       "larkline analyze: --input-threshold needs a number of dB, not 'inf'"},
      {analyze,
       {"a.wav", "--threads", "2.5"},
       "larkline analyze: --threads needs a whole number from 1 to 64, not '2.5'"},
      {analyze,
       {"a.wav", "--segmenter", "fancy"},
       "larkline analyze: --segmenter needs accurate or simple, not 'fancy'"},
      {analyze,
       {"a.wav", "b.wav", "c.wav"},
       "larkline analyze: only one input file, please (got 'a.wav' and 'b.wav')"},
      {monitor, {"extra"}, "larkline monitor: unexpected argument 'extra'"},
      {monitor, {"--seconds"}, "larkline monitor: --seconds needs a value"},
      {monitor, {"--seconds", "0"}, "larkline monitor: --seconds needs a positive number, not '0'"},
      {monitor, {"--seconds", "90000"}, "larkline monitor: --seconds needs a positive number, not '90000'"},
      {monitor,
       {"--input-threshold", "-55.5"},
       "larkline monitor: --input-threshold needs a whole number of dB from -80 to 0, not '-55.5'"},
      {monitor, {"--input", "x", "--system"}, "larkline monitor: --input and --system exclude each other"},
      {monitor, {"--wav", "out.wav"}, "larkline monitor: --wav writes the recording, so it needs --record"},
      {monitor,
       {"--latency", "60"},
       "larkline monitor: --latency is what the guide's score allows for, so it needs --guide"},
      {monitor,
       {"--guide", "g.mid", "--latency", "1001"},
       "larkline monitor: --latency needs a whole number of milliseconds from 0 to 1000, not '1001'"},
      {runDevicesCommand, {"extra"}, "larkline devices: takes no arguments"},
      {runDevicesCommand, {"--system"}, "larkline devices: unknown option --system"},
      {runToneCommand, {}, "larkline tone: give one MIDI note number from 0 to 127"},
      {runToneCommand, {"128"}, "larkline tone: give one MIDI note number from 0 to 127"},
      {runToneCommand, {"-1"}, "larkline tone: give one MIDI note number from 0 to 127"},
      {runToneCommand, {"nan"}, "larkline tone: give one MIDI note number from 0 to 127"},
      {runToneCommand, {"60", "61"}, "larkline tone: give one MIDI note number from 0 to 127"},
      {runToneCommand,
       {"60", "--seconds", "3601"},
       "larkline tone: --seconds needs a positive number of seconds, not '3601'"},
      {runToneCommand, {"60", "--input", "x"}, "larkline tone: unknown option --input"},
      {runPlayCommand, {}, "larkline play: give one audio file"},
      {runPlayCommand, {"a.wav", "b.wav"}, "larkline play: give one audio file"},
      {runPlayCommand, {"a.wav", "--output"}, "larkline play: --output needs a value"},
      {runRecordCommand, {}, "larkline record: give one output file"},
      {runRecordCommand, {"out.wav"}, "larkline record: --seconds is needed"},
      {runRecordCommand, {"--seconds", "1", "a.wav", "b.wav"}, "larkline record: give one output file"},
      {runRecordCommand,
       {"--seconds", "0", "out.wav"},
       "larkline record: --seconds needs a positive number of seconds, not '0'"},
      {runRecordCommand,
       {"--seconds", "1", "--input", "x", "--system", "out.wav"},
       "larkline record: --input and --system exclude each other"},
  };
  for (const Case& c : cases) {
    // New streams for each row, since the checks below look at the whole text from its start.
    std::ostringstream out;
    std::ostringstream err;
    const std::string args = testing::PrintToString(c.args);
    // The arguments are attached to each check because all rows fail at the same place in the
    // source, and only this text tells them apart.
    EXPECT_EQ(c.tool(c.args, out, err), kExitUsage) << args;
    // Cuts at the first newline. If there were none, find would return npos and the whole text
    // would be compared.
    EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.problem) << args;
    // The help follows the fault; nothing goes to standard output.
    EXPECT_NE(err.str().find("\n\nUsage: larkline "), std::string::npos) << args;
    // Someone who redirects a tool's output must not find the fault or the help in it.
    EXPECT_EQ(out.str(), "") << args;
  }
}

TEST(ToolUsage, HelpIsAnsweredOnStandardOutput) {
  // The list takes its type from its elements, so they must share one signature; this is why
  // analyze and monitor appear as their wrappers. Several of these tools need arguments, such as
  // record with its file and --seconds, yet --help alone must succeed.
  for (const Tool tool :
       {analyze, monitor, runDevicesCommand, runToneCommand, runPlayCommand, runRecordCommand}) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(tool({"--help"}, out, err), kExitOk);
    // The help has to be the very first output, with nothing printed ahead of it.
    EXPECT_TRUE(out.str().starts_with("Usage: larkline ")) << out.str();
    // The newlines on both sides make this match a whole line, so it also checks the indent and
    // the column where descriptions start.
    EXPECT_NE(out.str().find("\n  --help                  show this text\n"), std::string::npos) << out.str();
    // A request for help is no fault, so a missing argument must not be complained about either.
    EXPECT_EQ(err.str(), "");
  }
}

}  // namespace
}  // namespace larkline
