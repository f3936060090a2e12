#include "app/tools/cli/help_formatter.h"

#include <sstream>
#include <string_view>

namespace larkline {

namespace {

// Help lines start in this column, after the indented option and its value.
constexpr std::size_t kHelpColumn = 26;
constexpr std::string_view kIndent = "  ";

void writeOption(std::ostringstream& text, const CLI::Option& option) {
  const std::string value = HelpFormatter::valueName(option);
  const std::string label = HelpFormatter::longName(option) + (value.empty() ? "" : " " + value);
  text << kIndent << label;
  const std::size_t used = kIndent.size() + label.size();
  std::size_t pad = kHelpColumn - used;
  if (used + 2 > kHelpColumn) {
    // A label too long for its column gets its help on the next line.
    text << "\n";
    pad = kHelpColumn;
  }
  std::istringstream lines(option.get_description());
  std::string line;
  bool first = true;
  while (std::getline(lines, line)) {
    text << std::string(first ? pad : kHelpColumn, ' ') << line << "\n";
    first = false;
  }
}

}  // namespace

std::vector<const CLI::Option*> HelpFormatter::listedOptions(const CLI::App& app) {
  const CLI::Option* help = app.get_help_ptr();
  std::vector<const CLI::Option*> listed = app.get_options(
      [help](const CLI::Option* option) { return option->nonpositional() && option != help; });
  // The help option closes the list, however early CLI11 created it.
  if (help != nullptr) listed.push_back(help);
  return listed;
}

std::string HelpFormatter::longName(const CLI::Option& option) { return "--" + option.get_lnames().front(); }

std::string HelpFormatter::valueName(const CLI::Option& option) {
  return option.get_type_size_max() > 0 ? option.get_type_name() : std::string{};
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string /*name*/,
                                     CLI::AppFormatMode /*mode*/) const {
  std::ostringstream text;
  text << "Usage: " << synopsis_ << "\n\n" << app->get_description() << "\n\nOptions:\n";
  for (const CLI::Option* option : listedOptions(*app)) writeOption(text, *option);
  text << "\n" << app->get_footer();
  return text.str();
}

}  // namespace larkline
