#pragma once
// `larkline analyze FILE`: pitch analysis of an audio file, with CSV and MIDI output.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "app/tools/exit_codes.h"

namespace larkline {

// args: the arguments after "analyze". embeddedModel: the model built into the program
// (empty when the build had none). Writes the summary to out and messages to err.
int runAnalyzeCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                      std::ostream& out, std::ostream& err);

}  // namespace larkline
