#pragma once
// `larkline score TAKE --guide GUIDE`: how closely a recorded take follows a guide melody.
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace larkline {

// args: the arguments after "score". embeddedModel: the model built into the program (empty
// when the build had none). Writes the score line to out and messages to err.
int runScoreCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                    std::ostream& out, std::ostream& err);

}  // namespace larkline
