/*
 * Converts between frequency and MIDI numbers on a logarithmic scale, and splits whole notes into
 * octave and pitch class with arithmetic that stays continuous below zero.
 */
#include "core/notation/pitch_math.h"

#include <cmath>

namespace larkline {

namespace {
constexpr double kA4Midi = 69.0;
constexpr double kA4Hz = 440.0;
constexpr int kSemitonesPerOctave = 12;
}  // namespace

double hzToMidi(double hz) { return kA4Midi + kSemitonesPerOctave * std::log2(hz / kA4Hz); }

double midiToHz(double midi) { return kA4Hz * std::exp2((midi - kA4Midi) / kSemitonesPerOctave); }

int roundHalfUp(double value) {
  // floor(value + 0.5) would round 0.49999999999999994 up; value - floor(value) is exact.
  const double below = std::floor(value);
  return static_cast<int>(value - below >= 0.5 ? below + 1 : below);
}

int octaveOf(int midi) {
  // Floor division: MIDI 11 is in octave -1, not 0.
  const int quotient = midi / kSemitonesPerOctave;
  const bool roundsTowardZero = (midi % kSemitonesPerOctave != 0) && (midi < 0);
  // The last 1 puts MIDI 0 in octave -1; MIDI -1 gives 0 - 1 - 1 = -2.
  return quotient - (roundsTowardZero ? 1 : 0) - 1;
}

int pitchClassOf(int midi) {
  // The remainder keeps the sign of `midi`: -1 stays -1, adding 12 gives 11, and the outer
  // remainder brings sums of 12 or more back into range.
  return ((midi % kSemitonesPerOctave) + kSemitonesPerOctave) % kSemitonesPerOctave;
}

bool isBlackKey(int midi) {
  switch (pitchClassOf(midi)) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

}  // namespace larkline
