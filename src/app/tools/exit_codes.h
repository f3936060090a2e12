#pragma once
// Exit codes shared by the command-line tools.

namespace larkline {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,        // unknown option, missing or malformed argument
  kExitBadInput = 3,     // unreadable, unsupported or empty audio file
  kExitBadModel = 4,     // model missing or not a valid pitch model
  kExitWriteFailed = 5,  // an output file could not be written
  kExitAudioFailed = 6,  // the sound server or the input could not be used
  kExitInputLost = 7,    // the input or the sound server went away during the run
};

}  // namespace larkline
