#pragma once
// The --help layout of the tools, written from a CLI11 app's declarations:
//
//   Usage: SYNOPSIS
//
//   DESCRIPTION
//
//   Options:
//     --name VALUE            first help line
//                             further help lines
//     --help                  show this text
//
//   FOOTER (the notes and the exit codes)
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace larkline {

class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string synopsis) : synopsis_(std::move(synopsis)) {}

  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;

  // The options the list shows, in its order: as declared, then --help.
  static std::vector<const CLI::Option*> listedOptions(const CLI::App& app);
  // The option's "--name", and the word for its value (empty for a bare option).
  static std::string longName(const CLI::Option& option);
  static std::string valueName(const CLI::Option& option);

 private:
  std::string synopsis_;
};

}  // namespace larkline
