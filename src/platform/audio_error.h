#pragma once
// The failure of an audio operation that its caller should see: the message is shown after the
// status label ("status.error: <message>"). Thrown only on the UI thread, never on the audio thread.
#include <stdexcept>
#include <string>

namespace larkline {

class AudioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace larkline
