/*
 * Declares options to CLI11 with callbacks that write straight into the caller's variables, so
 * those must outlive parse. Rules between options are only collected at declaration and checked
 * once CLI11 has accepted the arguments. Value checks record their own wording in fault_, which
 * takes precedence over CLI11's message, and parse turns the outcome into help, a usage error or
 * leave to run.
 */
#include "app/tools/cli/command_line.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "app/tools/cli/help_formatter.h"

namespace larkline {

namespace {

// Replaces the first occurrence only; a text without the placeholder comes back unchanged.
std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
  if (const std::size_t at = text.find(placeholder); at != std::string::npos)
    text.replace(at, placeholder.size(), value);
  return text;
}

std::string footerOf(const ToolText& text) {
  std::ostringstream footer;
  if (!text.notes.empty()) footer << text.notes << "\n\n";
  footer << "Exit codes:\n";
  for (const ExitCodeLine& line : text.exitCodes) footer << "  " << line.code << "  " << line.meaning << "\n";
  return footer.str();
}

// A word CLI11 took for an option rather than a value: "-5" stays a number.
bool looksLikeOption(const std::string& word) {
  // A lone "-" and "-.5" also count as values, while "-x" and "--x" are options.
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

}  // namespace

// The views in text are copied into strings here, so they need not outlive the constructor.
CommandLine::CommandLine(ToolText text) : name_(text.name), app_(std::string(text.description)) {
  app_.formatter(std::make_shared<HelpFormatter>(std::string(text.synopsis)));
  app_.footer(footerOf(text));
  app_.set_help_flag("-h,--help", "show this text");
}

// When the option is absent the target keeps its default. With whenGiven false, the option
// switches off something that is on by default.
void CommandLine::flag(std::string_view name, bool& target, bool whenGiven, std::string_view help) {
  app_.add_flag_callback(
      std::string(name), [&target, whenGiven] { target = whenGiven; }, std::string(help));
}

// The CLI11 callback is empty: callers attach each or check to the returned option, and that step
// stores the value.
CLI::Option* CommandLine::addValue(std::string_view name, std::string_view value, std::string_view help) {
  // As given more than once, the last one counts.
  return app_.add_option(std::string(name), CLI::callback_t{}, std::string(help))
      ->type_name(std::string(value))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void CommandLine::text(std::string_view name, std::string_view value, std::string& target,
                       std::string_view help) {
  addValue(name, value, help)->each([&target](const std::string& text) { target = text; });
}

void CommandLine::text(std::string_view name, std::string_view value, std::optional<std::string>& target,
                       std::string_view help) {
  // The target stays empty when the option is absent, which tells "not given" apart from any text
  // that was given.
  addValue(name, value, help)->each([&target](const std::string& text) { target = text; });
}

// The validator both checks and stores: an empty return tells CLI11 the value is good, and a
// refused value leaves target as it was. It captures this, so the object must stay where it is.
void CommandLine::choice(std::string_view name, std::string_view value, std::string& target,
                         std::vector<std::string> choices, std::string_view needs, std::string_view help) {
  addValue(name, value, help)
      ->check(CLI::Validator(
          [this, name = std::string(name), needs = std::string(needs), &target,
           choices = std::move(choices)](std::string& text) {
            if (std::find(choices.begin(), choices.end(), text) == choices.end())
              return fault(name + " needs " + needs + ", not '" + text + "'");
            target = text;
            return std::string{};
          },
          std::string{}));
}

// Keeps one positional for the later checks; a second call would take the first one's place there.
CLI::Option* CommandLine::addPositional(const PositionalText& text) {
  positional_ = app_.add_option(std::string(text.name));
  positionalMissing_ = text.missing;
  positionalExtra_ = text.extra;
  return positional_;
}

void CommandLine::positional(PositionalText text, std::string& target) {
  addPositional(text)->each([&target](const std::string& word) { target = word; });
}

// positional_ stays null, so checkAfterParse does not ask for a word.
void CommandLine::noPositional(std::string_view extra) { positionalExtra_ = extra; }

void CommandLine::required(std::string_view name) {
  // An empty second name marks the rule as "first is required".
  rules_.push_back({.first = std::string(name), .message = std::string(name) + " is needed"});
}

void CommandLine::excludes(std::string_view first, std::string_view second) {
  rules_.push_back({.first = std::string(first),
                    .second = std::string(second),
                    .message = std::string(first) + " and " + std::string(second) + " exclude each other",
                    .exclusive = true});
}

void CommandLine::needs(std::string_view name, std::string_view other, std::string_view message) {
  rules_.push_back(
      {.first = std::string(name), .second = std::string(other), .message = std::string(message)});
}

std::string CommandLine::fault(std::string message) {
  // Later faults of the same parse do not overwrite the first, so the user sees the earliest one.
  if (fault_.empty()) fault_ = message;
  return message;
}

// CLI11 throws for a name it does not know, so rules may name declared options only.
bool CommandLine::given(std::string_view name) const { return app_.count(std::string(name)) > 0; }

std::string CommandLine::problemOf(const CLI::ParseError& error, const std::vector<std::string>& args) const {
  // A value check failed: it has worded its own fault.
  if (!fault_.empty()) return fault_;
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    const std::vector<std::string> extras = app_.remaining();
    if (extras.empty()) return error.what();
    const std::string& extra = extras.front();
    // The value is cut off: "--foo=3" is reported as "unknown option --foo".
    if (looksLikeOption(extra)) return "unknown option " + extra.substr(0, extra.find('='));
    const std::string given = positional_ != nullptr && !positional_->results().empty()
                                  ? positional_->results().front()
                                  : std::string{};
    // With "a" taken and "b" left over, "{given}, then {extra}" becomes "a, then b". A tool
    // without a positional has an empty given word.
    return replaced(replaced(positionalExtra_, "{given}", given), "{extra}", extra);
  }
  // CLI11 takes the word after an option as its value whatever it is, so only the last
  // argument can be an option without one.
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && !args.empty())
    return args.back() + " needs a value";
  return error.what();
}

std::string CommandLine::checkAfterParse() const {
  // A missing positional is reported before any broken rule.
  if (positional_ != nullptr && positional_->count() == 0) return positionalMissing_;
  for (const Rule& rule : rules_) {
    // Three kinds of rule: a required option is absent, two exclusive ones are both given, or the
    // first is given without the second it needs.
    const bool broken = rule.second.empty() ? !given(rule.first)
                        : rule.exclusive    ? given(rule.first) && given(rule.second)
                                            : given(rule.first) && !given(rule.second);
    if (broken) return rule.message;
  }
  return {};
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& args, std::ostream& out,
                                      std::ostream& err) {
  // Without this, a fault from an earlier parse would be reported again by problemOf.
  fault_.clear();
  std::string problem;
  try {
    // CLI11 reads the arguments from the back.
    app_.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    // Reached only when CLI11 accepted the arguments, so the rules never hide a parse error.
    problem = checkAfterParse();
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand before the general one;
    // otherwise --help would end as a usage error.
    out << help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    problem = problemOf(error, args);
  }
  // An empty result means no fault and no help request: the caller goes on to run the tool.
  if (problem.empty()) return std::nullopt;
  err << "larkline " << name_ << ": " << problem << "\n\n" << help();
  return kExitUsage;
}

std::string CommandLine::help() const { return app_.help(); }

// Uses the help formatter's own list and naming, so the result matches the help text, with the
// help option last.
std::vector<CommandLine::Listed> CommandLine::listOptions() const {
  std::vector<Listed> listed;
  for (const CLI::Option* option : HelpFormatter::listedOptions(app_))
    listed.push_back({HelpFormatter::longName(*option), HelpFormatter::valueName(*option)});
  return listed;
}

}  // namespace larkline
