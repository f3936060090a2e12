#pragma once
// The count-in's clicks as sound, for guides played as one stream (an audio guide): the clicks
// and the recording then reach the speaker together, whatever the stream's start-up takes.
//
// Pure function; any thread may call it.
//
//   std::vector<float> sound = renderCountIn(bar, 16000);  // bar.seconds() long
//   sound.insert(sound.end(), guide.begin(), guide.end());   // guide time 0 right after
#include <vector>

#include "core/guide/count_in.h"

namespace larkline {

// The first beat of the bar higher, as metronomes do; each click a short blip. The tone
// synthesizer plays the same pitches for a MIDI guide's count-in.
inline constexpr int kDownbeatClickMidi = 96;
inline constexpr int kBeatClickMidi = 89;
inline constexpr double kClickSeconds = 0.05;

// The bar of clicks, exactly bar.seconds() long, at `sampleRate` Hz.
std::vector<float> renderCountIn(const CountIn& bar, double sampleRate);

}  // namespace larkline
