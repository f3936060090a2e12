#pragma once
// The options, and the lines of the exit code lists, that several tools share: declared once
// so that their names, values and help texts stay the same in every tool.
#include <optional>
#include <string>

#include "app/tools/cli/command_line.h"

namespace larkline {

void declareConfidence(CommandLine& cli, double& confidence);
void declareNoPrecise(CommandLine& cli, bool& precise);
void declareModel(CommandLine& cli, std::string& modelPath);
void declareLiveSmooth(CommandLine& cli, bool& smooth);
void declareInputDevice(CommandLine& cli, std::optional<std::string>& input);
void declareOutputDevice(CommandLine& cli, std::optional<std::string>& output);
void declareEchoCancel(CommandLine& cli, bool& echoCancel);

inline constexpr ExitCodeLine kExitLineOk{kExitOk, "success"};
inline constexpr ExitCodeLine kExitLineUsage{kExitUsage, "usage error"};
inline constexpr ExitCodeLine kExitLineBadInput{
    kExitBadInput, "the audio file cannot be read, is not supported, or holds no audio"};
inline constexpr ExitCodeLine kExitLineBadModel{kExitBadModel,
                                                "the model is missing or is not a valid pitch model"};
inline constexpr ExitCodeLine kExitLineWriteFailed{
    kExitWriteFailed, "an output file cannot be written (no partial file is left behind)"};
inline constexpr ExitCodeLine kExitLineOutputFailed{kExitAudioFailed,
                                                    "the sound server or the output could not be used"};

}  // namespace larkline
