#pragma once
// The logic of the audio command-line tools (`larkline devices`, `tone`, `play`, `record`), as
// functions the application's command parser calls. Files are the caller's business: these take
// and return samples. Messages go to the given streams; the return value is the exit code.
//
// Threading: the UI (main) thread of a running QCoreApplication; play and record run a local
// event loop until they finish.
//
// Usage:
//   auto pulse = PulseConnection::create();
//   return listDevicesTool(*pulse, std::cout, std::cerr);
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/language.h"

namespace larkline {

class PulseConnection;

// One line per device: "input" or "output", a tab, the id, a tab, the label; then
// "system-audio\tyes|no".
int listDevicesTool(PulseConnection& pulse, std::ostream& out, std::ostream& err);

// Sounds MIDI note `midi` for `hold`, then releases it and waits for the release to end.
int playToneTool(std::shared_ptr<PulseConnection> pulse, double midi, std::chrono::milliseconds hold,
                 std::string_view outputDeviceId, std::ostream& err);

// Plays mono samples at `rate` Hz on outputDeviceId ("default" for the server's default) and
// returns when they have been played out.
int playSamplesTool(std::shared_ptr<PulseConnection> pulse, std::vector<float> samples, double rate,
                    std::string outputDeviceId, std::ostream& err);

struct RecordToolOptions {
  std::chrono::milliseconds duration{5000};
  std::string deviceId = "default";  // the microphone; ignored for system audio
  bool echoCancellation = false;
  bool systemAudio = false;               // record what the computer plays instead
  Language language = Language::English;  // of the system-audio failure texts
};

struct RecordToolResult {
  int exitCode = 0;
  std::vector<float> samples;  // 16 kHz mono, whole chunks of 2048
};

// Captures for the given duration (rounded down to whole chunks) exactly as monitoring does.
RecordToolResult recordTool(const std::shared_ptr<PulseConnection>& pulse, const RecordToolOptions& options,
                            std::ostream& err);

}  // namespace larkline
