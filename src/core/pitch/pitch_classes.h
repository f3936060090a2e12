#pragma once
// The model's pitch classes as a decoder sees them: their centres, how far apart they lie in
// cents, and the local weighted average that turns a chosen class into a pitch.
#include <cstddef>
#include <span>
#include <vector>

namespace larkline {

struct PitchModelWeights;

struct PitchClasses {
  std::vector<double> centresHz;  // ascending, evenly spaced in cents
  std::size_t halfWidth = 0;      // classes either side of the chosen one in the average
  double epsilon = 0;             // added to the window's probability mass, as the model does

  static PitchClasses fromModel(const PitchModelWeights& weights);

  std::size_t count() const { return centresHz.size(); }
  // Mean distance between neighbouring classes.
  double spacingCents() const;
  // The probability-weighted mean of the centres within halfWidth of `chosen`: the model's own
  // rule, applied around a class the decoder picked instead of the frame's peak.
  double pitchAround(std::span<const float> probabilities, std::size_t chosen) const;
};

}  // namespace larkline
