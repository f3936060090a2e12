#pragma once
// The failure of an audio operation that its caller should see: the message is shown after the
// status label ("status.error: <message>"). Thrown only on the UI thread, never on the audio thread.
#include <stdexcept>
#include <string>
#include <system_error>

namespace larkline {

class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// There is no microphone to open: the input asked for (or the server's default input) is the
// monitor of an output, which would record what the computer plays as if it were the singer.
class NoMicrophoneError : public AudioError {
 public:
  using AudioError::AudioError;
};

// Runs `make`, turning an operating-system failure (no eventfd left, say) into an AudioError so
// that it reaches the status line like every other audio failure.
template <class Make>
auto orAudioError(Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const std::system_error& error) {
    throw AudioError(error.what());
  }
}

}  // namespace larkline
