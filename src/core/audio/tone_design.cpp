/*
 * Turns a MIDI note into the numbers a voice needs: fundamental, low-pass cutoff and Q, and the
 * partials that fit under the frequency limits.
 */
#include "core/audio/tone_design.h"

#include <algorithm>
#include <cmath>

#include "core/notation/pitch_math.h"

namespace larkline {

ToneDesign designTone(double midi, double sampleRate, const ToneSettings& settings) {
  ToneDesign design;
  design.fundamentalHz = midiToHz(midi);
  design.cutoffHz = std::min(settings.cutoffCapHz, settings.cutoffMultiple * design.fundamentalHz);
  design.filterQ = std::pow(10.0, settings.filterResonanceDb / 20.0);
  for (const auto& partial : kTonePartials) {
    const double hz = design.fundamentalHz * partial.ratio;
    // Skipping leaves no gap, as partialCount grows only for kept partials: a 4000 Hz fundamental
    // at 48 kHz keeps four, since 20000 exceeds 18000.
    if (hz > settings.highestPartialHz || hz >= sampleRate / 2.0) continue;
    design.partialHz[design.partialCount] = hz;
    design.partialGain[design.partialCount] = partial.gain;
    ++design.partialCount;
  }
  return design;
}

}  // namespace larkline
