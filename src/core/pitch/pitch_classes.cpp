/*
 * Copies the class layout out of the model weights and turns a chosen class into a pitch in Hz by
 * averaging the centres around it, weighted by probability.
 */
#include "core/pitch/pitch_classes.h"

#include <algorithm>
#include <cmath>

#include "core/engine/pitch_model.h"

namespace larkline {

PitchClasses PitchClasses::fromModel(const PitchModelWeights& weights) {
  return {{weights.classCentresHz.begin(), weights.classCentresHz.end()},
          weights.classHalfWidth,
          static_cast<double>(weights.confidenceEpsilon)};
}

double PitchClasses::spacingCents() const {
  if (centresHz.size() < 2) return 0.0;
  // Thirteen centres spanning one octave have twelve gaps, so the result is 100 cents.
  return 1200.0 * std::log2(centresHz.back() / centresHz.front()) / static_cast<double>(centresHz.size() - 1);
}

double PitchClasses::pitchAround(std::span<const float> probabilities, std::size_t chosen) const {
  const std::size_t classes = std::min(count(), probabilities.size());
  // Also catches an empty list, before classes - 1 below could wrap around.
  if (chosen >= classes) return 0.0;
  const std::size_t from = chosen >= halfWidth ? chosen - halfWidth : 0;
  const std::size_t to = std::min(classes - 1, chosen + halfWidth);
  // Single precision, as the engine sums, so that a path through each frame's peak gives the
  // engine's own pitch.
  float mass = 0;
  for (std::size_t c = from; c <= to; ++c) mass += probabilities[c];
  // The epsilon keeps the division finite when the window holds no probability.
  const float norm = mass + static_cast<float>(epsilon);
  float hz = 0;
  for (std::size_t c = from; c <= to; ++c) hz += probabilities[c] / norm * static_cast<float>(centresHz[c]);
  return hz;
}

}  // namespace larkline
