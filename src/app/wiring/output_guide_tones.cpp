/*
 * Starts guide tones on the output device named at that moment, turning standard exceptions into a
 * warning and no voice.
 */
#include "app/wiring/output_guide_tones.h"

#include <exception>

#include "control/log/log.h"

namespace larkline {

std::optional<ToneVoice> OutputGuideTones::startTone(int midi) {
  try {
    return output_.startTone(midi, state_.outputDeviceId.peek());
  } catch (const std::exception& error) {
    logWarning("guide tone", error.what());
    return std::nullopt;
  }
}

}  // namespace larkline
