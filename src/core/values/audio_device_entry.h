#pragma once
// One input or output device as listed to the user.
#include <string>

namespace larkline {

enum class AudioDeviceKind { Input, Output };

struct AudioDeviceEntry {
  std::string deviceId;  // the server's name for the device
  std::string label;     // human-readable description; may be empty
  AudioDeviceKind kind = AudioDeviceKind::Input;

  friend bool operator==(const AudioDeviceEntry&, const AudioDeviceEntry&) = default;
};

}  // namespace larkline
