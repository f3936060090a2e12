// The declarative command line: every kind of usage fault, the help layout, and the bash
// completion reading the options back out of that layout.
#include "app/tools/cli/command_line.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace larkline {
namespace {

// The help test below expects these two rows as "0  success" and "2  usage error", so a change of
// text or order here must be made there too.
constexpr ExitCodeLine kExitCodes[] = {{kExitOk, "success"}, {kExitUsage, "usage error"}};

// The defaults differ from the values the good-arguments test passes, so a value that failed to
// arrive would show up as the default.
struct Options {
  std::string file;
  std::string out;
  std::optional<std::string> device;
  std::string mode = "fast";
  double level = 0.5;
  int count = 1;
  double length = 1;
  bool loud = false;
  // Starts true because --no-care is declared with false: a flag stores the value given in its
  // declaration, which need not be true.
  bool careful = true;
};

// A made-up tool with one declaration of every kind.
class Parsed {
 public:
  // Declares and parses in one go, so a test only constructs the object and looks at the outcome.
  // The order of these declarations is also the order of the options in the help text.
  explicit Parsed(const std::vector<std::string>& args) : cli_(kText) {
    // The placeholders take the first two words: with "a b c" the message is "one file ('a', not
    // 'b')" and c goes unmentioned.
    cli_.positional(
        {.name = "FILE", .missing = "no file given", .extra = "one file ('{given}', not '{extra}')"},
        options.file);
    cli_.text("--out", "OUT", options.out, "where to write");
    cli_.text("--device", "ID", options.device, "the device");
    cli_.choice("--mode", "M", options.mode, {"fast", "slow"}, "fast or slow", "how");
    cli_.number("--level", "T", options.level, NumberRange<double>{0, 1}, "a number from 0 to 1", "level");
    cli_.number("--count", "N", options.count, NumberRange<int>{1, 64}, "a whole number from 1 to 64",
                "count");
    // The third value of the range shuts out 0 itself, which is why "0" and "-0" are refused. A
    // value over the upper end gets the same wording: 11 is also "not a positive number" here. The
    // newline in the help text tests the indentation of a second line.
    cli_.number("--length", "S", options.length, NumberRange<double>{0, 10, true}, "a positive number",
                "first line\nsecond line");
    // Shares its target with --length, since only its layout matters. Indent, name and value word
    // take 30 characters, but descriptions start after 26, so the description has to move to a
    // line of its own.
    cli_.number("--a-rather-long-option", "VALUE", options.length, NumberRange<double>{0, 10}, "a length",
                "does not fit its column");
    cli_.flag("--loud", options.loud, true, "louder");
    cli_.flag("--no-care", options.careful, false, "less careful");
    cli_.excludes("--device", "--loud");
    // Unlike excludes, which words its message from the two names, this rule brings its own text.
    cli_.needs("--mode", "--out", "--mode needs --out");
    // Empty means the arguments were good and a tool would carry on; otherwise it is the exit code
    // to end with, kExitOk after help and kExitUsage after a fault.
    code = cli_.parse(args, out_, err_);
  }

  std::string out() const { return out_.str(); }
  // The first line of the error output: the fault, before the help that follows it.
  std::string problem() const { return err_.str().substr(0, err_.str().find('\n')); }
  std::string err() const { return err_.str(); }
  // Tests compare the printed text with this one, so the wording is pinned only in the layout
  // test.
  std::string help() const { return cli_.help(); }
  const CommandLine& cli() const { return cli_; }

  Options options;
  std::optional<int> code;

 private:
  // The name becomes the "larkline try: " in front of each fault, and the synopsis follows "Usage:
  // ".
  static constexpr ToolText kText{.name = "try",
                                  .synopsis = "larkline try FILE [options]",
                                  .description = "Tries things.",
                                  .notes = "A note.",
                                  .exitCodes = kExitCodes};
  std::ostringstream out_;
  std::ostringstream err_;
  CommandLine cli_;
};

TEST(CommandLine, EveryFaultIsAUsageErrorWithItsOwnMessage) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;
  };
  // Rows about options also give the file "a", so the missing file can't be the fault reported. An
  // unknown option is named without its value: --bogus=3 is reported as --bogus.
  const std::vector<Case> cases = {
      {{}, "no file given"},
      {{"a", "b"}, "one file ('a', not 'b')"},
      {{"a", "b", "c"}, "one file ('a', not 'b')"},
      {{"a", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "a"}, "unknown option --bogus"},
      {{"a", "--bogus=3"}, "unknown option --bogus"},
      {{"a", "-x"}, "unknown option -x"},
      {{"a", "--out"}, "--out needs a value"},
      {{"a", "--level", "abc"}, "--level needs a number from 0 to 1, not 'abc'"},
      {{"a", "--level", "1.5"}, "--level needs a number from 0 to 1, not '1.5'"},
      {{"a", "--level", "-0.1"}, "--level needs a number from 0 to 1, not '-0.1'"},
      {{"a", "--level", "nan"}, "--level needs a number from 0 to 1, not 'nan'"},
      {{"a", "--level", "0.5x"}, "--level needs a number from 0 to 1, not '0.5x'"},
      {{"a", "--level", ""}, "--level needs a number from 0 to 1, not ''"},
      {{"a", "--count", "2.5"}, "--count needs a whole number from 1 to 64, not '2.5'"},
      {{"a", "--count", "65"}, "--count needs a whole number from 1 to 64, not '65'"},
      {{"a", "--length", "0"}, "--length needs a positive number, not '0'"},
      {{"a", "--length=11"}, "--length needs a positive number, not '11'"},
      {{"a", "--mode", "medium", "--out", "x"}, "--mode needs fast or slow, not 'medium'"},
      {{"a", "--device", "d", "--loud"}, "--device and --loud exclude each other"},
      {{"a", "--mode", "slow"}, "--mode needs --out"},
      // A later bad value is found even when an earlier one was good.
      {{"a", "--count", "2", "--count", "0"}, "--count needs a whole number from 1 to 64, not '0'"},
  };
  for (const Case& c : cases) {
    // A fresh object for each row, so neither stored values nor stream contents carry over from
    // the row before.
    const Parsed parsed(c.args);
    const std::string args = testing::PrintToString(c.args);
    EXPECT_EQ(parsed.code, kExitUsage) << args;
    EXPECT_EQ(parsed.problem(), "larkline try: " + c.problem) << args;
    EXPECT_EQ(parsed.out(), "") << args;
  }
}

TEST(CommandLine, AFaultIsFollowedByTheHelp) {
  const Parsed parsed({"a", "--bogus"});
  // The first newline ends the fault and the second leaves a blank line before the help.
  EXPECT_EQ(parsed.err(), "larkline try: unknown option --bogus\n\n" + parsed.help());
}

TEST(CommandLine, GoodArgumentsReachTheirTargets) {
  // Mixes both spellings of a value, "--level=0.25" and "--level 0.25" style, with the file in the
  // middle. --mode is accepted because --out is present, and "-" counts as an ordinary value.
  const Parsed parsed({"--count", "3", "in.wav", "--level=0.25", "--out", "-", "--device", "dev 1", "--mode",
                       "slow", "--length", "2", "--no-care", "--count", "4"});
  // The targets are worth reading only after a parse without a fault, so the test stops here
  // otherwise.
  ASSERT_EQ(parsed.code, std::nullopt);
  EXPECT_EQ(parsed.options.file, "in.wav");
  EXPECT_EQ(parsed.options.out, "-");
  EXPECT_EQ(parsed.options.device, "dev 1");
  EXPECT_EQ(parsed.options.mode, "slow");
  EXPECT_EQ(parsed.options.level, 0.25);
  EXPECT_EQ(parsed.options.count, 4);  // the last one counts
  EXPECT_EQ(parsed.options.length, 2);
  EXPECT_FALSE(parsed.options.loud);
  EXPECT_FALSE(parsed.options.careful);

  // The word after an option is its value, even one that starts with a dash.
  const Parsed negative({"in.wav", "--out", "--loud", "--length", "-0"});
  // --out swallows --loud, so the first fault is the one about --length: -0 equals 0, which its
  // range leaves out.
  EXPECT_EQ(negative.problem(), "larkline try: --length needs a positive number, not '-0'");
  const Parsed dashed({"in.wav", "--out", "--loud"});
  ASSERT_EQ(dashed.code, std::nullopt);
  EXPECT_EQ(dashed.options.out, "--loud");
  EXPECT_FALSE(dashed.options.loud);
}

TEST(CommandLine, HelpGoesToStandardOutputAndWins) {
  // None of these would parse without the help option: the file is missing or an option is
  // unknown. The order of the words makes no difference.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"a", "--help"}, {"--help", "--bogus"}, {"--bogus", "-h"}}) {
    const Parsed parsed(args);
    EXPECT_EQ(parsed.code, kExitOk) << testing::PrintToString(args);
    EXPECT_EQ(parsed.out(), parsed.help());
    EXPECT_EQ(parsed.problem(), "");
  }
  // A malformed value is still a fault.
  EXPECT_EQ(Parsed({"--help", "--count", "0"}).code, kExitUsage);
}

TEST(CommandLine, HelpIsLaidOutFromTheDeclarations) {
  // No arguments is itself a fault, but the help depends only on the declarations. The --help line
  // comes from CommandLine, after the declared options.
  EXPECT_EQ(Parsed({}).help(),
            "Usage: larkline try FILE [options]\n"
            "\n"
            "Tries things.\n"
            "\n"
            "Options:\n"
            "  --out OUT               where to write\n"
            "  --device ID             the device\n"
            "  --mode M                how\n"
            "  --level T               level\n"
            "  --count N               count\n"
            "  --length S              first line\n"
            "                          second line\n"
            "  --a-rather-long-option VALUE\n"
            "                          does not fit its column\n"
            "  --loud                  louder\n"
            "  --no-care               less careful\n"
            "  --help                  show this text\n"
            "\n"
            "A note.\n"
            "\n"
            "Exit codes:\n"
            "  0  success\n"
            "  2  usage error\n");
}

// The bash completion reads the options out of --help; it must find each declared option and
// the word for its value, or none for a bare option.
TEST(CommandLine, TheCompletionReadsBackEveryDeclaredOption) {
  const std::filesystem::path helpFile = std::filesystem::path(testing::TempDir()) / "larkline_cli_help.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // shell reads it.
  std::ofstream(helpFile) << Parsed({}).help();
  // popen hands the command to the plain shell, so bash is started explicitly to source the
  // script. LARKLINE_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at
  // compile time.
  const std::string command = "bash -c 'source \"" LARKLINE_SOURCE_DIR
                              "/src/app/completion/larkline.bash\" && _larkline_options' < " +
                              helpFile.string();
  std::string listed;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // A line longer than the buffer arrives in pieces, which the loop joins again by appending.
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) listed += buffer.data();
  // Waits for the shell to end and gives its status, so a script that fails is caught before its
  // output is compared.
  ASSERT_EQ(pclose(pipe), 0);

  std::string declared;
  for (const CommandLine::Listed& option : Parsed({}).cli().listOptions())
    declared += option.name + "\t" + option.value + "\n";
  EXPECT_EQ(listed, declared);
  // Equality alone would also hold for two empty lists. These two lines pin the hard cases: an
  // option whose description wrapped, and a flag with nothing after the tab.
  EXPECT_NE(declared.find("--a-rather-long-option\tVALUE\n"), std::string::npos);
  EXPECT_NE(declared.find("--loud\t\n"), std::string::npos);
}

}  // namespace
}  // namespace larkline
