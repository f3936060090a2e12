/*
 * Renders the count-in bar into one mono buffer: silence of the bar's full length, with a short
 * fading sine written over it at each beat.
 */
#include "core/guide/count_in_clicks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/notation/pitch_math.h"

namespace larkline {

namespace {

constexpr double kClickPeak = 0.3;
constexpr double kAttackSeconds = 0.002;  // no step at the start, so no pop

}  // namespace

std::vector<float> renderCountIn(const CountIn& bar, double sampleRate) {
  const auto at = [sampleRate](double seconds) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
  };
  std::vector<float> sound(at(bar.seconds()), 0.0F);
  const std::size_t clickLength = at(kClickSeconds);
  for (int beat = 0; beat < bar.beats; ++beat) {
    const double hz = midiToHz(beat == 0 ? kDownbeatClickMidi : kBeatClickMidi);
    // Computed from the beat number, not by adding rounded steps, so rounding errors do not build
    // up over the bar.
    const std::size_t first = at(beat * bar.beatSeconds);
    // A click that would outlast the bar is cut at the buffer's end.
    const std::size_t last = std::min(sound.size(), first + clickLength);
    for (std::size_t i = first; i < last; ++i) {
      const double t = static_cast<double>(i - first) / sampleRate;
      const double attack = std::min(1.0, t / kAttackSeconds);
      // Falls linearly to 0 at kClickSeconds, so a click that is not cut ends without a step too.
      const double decay = 1.0 - t / kClickSeconds;
      sound[i] = static_cast<float>(kClickPeak * attack * decay * std::sin(2 * std::numbers::pi * hz * t));
    }
  }
  return sound;
}

}  // namespace larkline
