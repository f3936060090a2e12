#pragma once
// The failure texts of the system-audio opener, in the interface language of the moment.
#include <string>

#include "core/values/language.h"

namespace larkline {

// The platform cannot capture what the computer plays (no monitor of the default output).
std::string systemAudioUnsupportedMessage(Language language);
// The system-audio capture opened but delivers no audio stream.
std::string systemAudioNoTrackMessage(Language language);

}  // namespace larkline
