#pragma once
// `larkline analyze FILE`: pitch analysis of an audio file, with CSV and MIDI output.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace larkline {

// Exit codes of the command-line tools.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,        // unknown option, missing or malformed argument
  kExitBadInput = 3,     // unreadable, unsupported or empty audio file
  kExitBadModel = 4,     // model missing or not a valid pitch model
  kExitWriteFailed = 5,  // an output file could not be written
};

// args: the arguments after "analyze". embeddedModel: the model built into the program
// (empty when the build had none). Writes the summary to out and messages to err.
int runAnalyzeCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                      std::ostream& out, std::ostream& err);

}  // namespace larkline
