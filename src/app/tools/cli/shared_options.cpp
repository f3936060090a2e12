/*
 * Ties each shared option to a variable the caller owns, passed in by reference. The tools fill
 * those variables with defaults first, declare the options, then run parse and read the result.
 * The defaults named in the help texts are only words here: the values come from the caller's
 * variables, so the two must be changed together.
 */
#include "app/tools/cli/shared_options.h"

namespace larkline {

void declareConfidence(CommandLine& cli, double& confidence) {
  cli.number("--confidence", "T", confidence, NumberRange<double>{0, 1}, "a number from 0 to 1",
             "voicing threshold, 0..1 (default 0.4)");
}

// The option stores false, so a caller's variable has to start as true for the option to change
// anything.
void declareNoPrecise(CommandLine& cli, bool& precise) {
  cli.flag("--no-precise", precise, false,
           "keep the model's own pitch of each frame (by default it is\n"
           "refined to a few cents in the waveform, within 60 cents)");
}

void declareModel(CommandLine& cli, std::string& modelPath) {
  cli.text("--model", "FILE", modelPath, "pitch model to use (default: the built-in model)");
}

void declareLiveSmooth(CommandLine& cli, bool& smooth) {
  cli.flag("--smooth", smooth, true,
           "decode the most likely pitch path four frames behind the input,\n"
           "so that frames whose pitch jumps an octave or a fifth for a\n"
           "moment follow the voice (the line shows up to 128 ms later)");
}

// The optional stays empty when the option is absent, which lets a caller tell "no choice" from a
// named device.
void declareInputDevice(CommandLine& cli, std::optional<std::string>& input) {
  cli.text("--input", "ID", input, "the input device (default: the system's default input)");
}

void declareOutputDevice(CommandLine& cli, std::optional<std::string>& output) {
  cli.text("--output", "ID", output, "the output device (default: the system's default output)");
}

void declareEchoCancel(CommandLine& cli, bool& echoCancel) {
  cli.flag("--echo-cancel", echoCancel, true,
           "take what the output device plays out of the microphone (echo cancellation)");
}

}  // namespace larkline
