#pragma once
// The handle of one sounding reference tone: returned by startTone, given back to releaseTone.
// A plain value; the sound itself lives in the mixer on the audio thread.
#include <cstdint>

namespace larkline {

struct ToneVoice {
  std::uint64_t id = 0;  // unique within one mixer; 0 is never used
  double midi = 0.0;     // the MIDI note number the tone was started for

  friend bool operator==(const ToneVoice&, const ToneVoice&) = default;
};

}  // namespace larkline
