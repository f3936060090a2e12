#pragma once
// One tool's command line, declared once: each option's name, value, help text and the values
// it accepts. The same declarations parse the arguments, word every usage error and write the
// --help text (from which the manual page and the bash completion are made).
//
//   AnalyzeOptions options;
//   CommandLine cli({.name = "analyze", .synopsis = "larkline analyze FILE [options]", ...});
//   cli.positional({.name = "FILE", .missing = "no input file given", .extra = "..."}, options.input);
//   cli.number("--threads", "N", options.threads, {1, 64}, "a whole number from 1 to 64", "...");
//   if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;
//
// Parsing is built on CLI11; every fault it finds ends with the usage exit code.
#include <CLI/CLI.hpp>
#include <charconv>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/tools/exit_codes.h"

namespace larkline {

// A line of the "Exit codes:" list of a tool's help.
struct ExitCodeLine {
  ExitCode code;
  std::string_view meaning;
};

// What --help says around the options.
struct ToolText {
  std::string_view name;         // the tool's word after "larkline"
  std::string_view synopsis;     // the usage line after "Usage: "
  std::string_view description;  // the paragraphs before the options
  std::string_view notes;        // a paragraph after the options; may be empty
  std::span<const ExitCodeLine> exitCodes;
};

// The words a tool takes besides its options, and how to say they are wrong. In `extra`,
// "{given}" stands for the word already taken and "{extra}" for the one too many.
struct PositionalText {
  std::string_view name;     // as the synopsis names it, e.g. FILE
  std::string_view missing;  // when it is not given
  std::string_view extra;    // when one more word follows
  std::string_view invalid;  // when it is not a value it accepts (numbers only)
};

// The values a number option accepts: low..high, without low itself when lowOpen.
template <typename Number>
struct NumberRange {
  Number low;
  Number high;
  bool lowOpen = false;

  bool holds(Number value) const {
    // Written so that NaN is outside every range.
    return (lowOpen ? value > low : value >= low) && value <= high;
  }
};

class CommandLine {
 public:
  explicit CommandLine(ToolText text);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // A bare option that stores `whenGiven` into target.
  void flag(std::string_view name, bool& target, bool whenGiven, std::string_view help);
  // An option with a free text value.
  void text(std::string_view name, std::string_view value, std::string& target, std::string_view help);
  void text(std::string_view name, std::string_view value, std::optional<std::string>& target,
            std::string_view help);
  // An option whose value is one of `choices`; `needs` words them for the error message.
  void choice(std::string_view name, std::string_view value, std::string& target,
              std::vector<std::string> choices, std::string_view needs, std::string_view help);
  // An option whose value is a number in range; the whole text must be the number.
  template <typename Number>
  void number(std::string_view name, std::string_view value, Number& target, NumberRange<Number> range,
              std::string_view needs, std::string_view help) {
    addValue(name, value, help)
        ->check(CLI::Validator(
            [this, name = std::string(name), needs = std::string(needs), &target, range](std::string& text) {
              if (parseNumber(text, range, target)) return std::string{};
              return fault(name + " needs " + needs + ", not '" + text + "'");
            },
            std::string{}));
  }

  // The one word a tool takes besides its options, as text or as a number in range.
  void positional(PositionalText text, std::string& target);
  template <typename Number>
  void positional(PositionalText text, Number& target, NumberRange<Number> range) {
    addPositional(text)->check(CLI::Validator(
        [this, invalid = std::string(text.invalid), &target, range](std::string& word) {
          if (parseNumber(word, range, target)) return std::string{};
          return fault(invalid);
        },
        std::string{}));
  }
  // For a tool that takes no words besides its options: how to say one was given.
  void noPositional(std::string_view extra);

  // Rules between options, checked after parsing in the order they are declared.
  void required(std::string_view name);
  void excludes(std::string_view first, std::string_view second);
  void needs(std::string_view name, std::string_view other, std::string_view message);

  // Parses the arguments after the tool's name. On --help writes the help to out and returns
  // kExitOk; on a fault writes "larkline TOOL: problem", a blank line and the help to err and
  // returns kExitUsage; returns nothing when the tool should run.
  std::optional<int> parse(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

  std::string help() const;

  // The declared options as "--name" and the value word (empty for a bare option), in the
  // order of the help text.
  struct Listed {
    std::string name;
    std::string value;
  };
  std::vector<Listed> listOptions() const;

 private:
  struct Rule {
    std::string first;
    std::string second;  // empty: `first` is required
    std::string message;
    bool exclusive = false;
  };

  CLI::Option* addValue(std::string_view name, std::string_view value, std::string_view help);
  CLI::Option* addPositional(const PositionalText& text);
  // Keeps the first fault of a parse for the message, and hands its text to CLI11.
  std::string fault(std::string message);
  std::string problemOf(const CLI::ParseError& error, const std::vector<std::string>& args) const;
  std::string checkAfterParse() const;
  bool given(std::string_view name) const;

  template <typename Number>
  static bool parseNumber(const std::string& text, const NumberRange<Number>& range, Number& target) {
    Number number{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, number);
    if (result.ec != std::errc{} || result.ptr != end || !range.holds(number)) return false;
    target = number;
    return true;
  }

  std::string name_;
  CLI::App app_;
  CLI::Option* positional_ = nullptr;
  std::string positionalMissing_;
  std::string positionalExtra_;
  std::vector<Rule> rules_;
  std::string fault_;
};

}  // namespace larkline
