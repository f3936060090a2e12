#pragma once
// Equal-tempered pitch arithmetic on real MIDI numbers (69 = A4 = 440 Hz).

namespace larkline {

double hzToMidi(double hz);  // hz > 0
double midiToHz(double midi);
// Nearest integer, an exact half rounding towards plus infinity (69.5 -> 70, -0.5 -> 0).
int roundHalfUp(double value);
int octaveOf(int midi);      // MIDI 60 -> 4, MIDI 11 -> -1
int pitchClassOf(int midi);  // 0 = C .. 11 = B, also for negative numbers
bool isBlackKey(int midi);

}  // namespace larkline
