/*
 * Computes the gain from the sample index instead of summing steps, so long tones gather no
 * rounding error. release() records the level and times that levelAt() and finished() use from
 * then on.
 */
#include "core/audio/tone_envelope.h"

#include <algorithm>
#include <cmath>

namespace larkline {

ToneEnvelope::ToneEnvelope(double sampleRate, const ToneSettings& settings)
    : sampleRate_(sampleRate), settings_(settings) {}

double ToneEnvelope::levelAt(std::int64_t n) const noexcept {
  const ToneSettings& s = settings_;
  if (released_ && n >= releaseAt_) {
    const double t = static_cast<double>(n - releaseAt_) / sampleRate_;
    if (t >= s.releaseSeconds) return 0.0;
    return releaseStart_ * (1.0 - t / s.releaseSeconds);
  }
  const double t = static_cast<double>(n) / sampleRate_;
  const double sustain = s.sustainFactor * s.peak;
  // An attack of 0 seconds never enters this branch, so nothing is divided by zero.
  if (t < s.attackSeconds) return s.peak * t / s.attackSeconds;
  if (t < s.decayEndSeconds) {
    return s.peak + (sustain - s.peak) * (t - s.attackSeconds) / (s.decayEndSeconds - s.attackSeconds);
  }
  return sustain;
}

float ToneEnvelope::next() noexcept { return static_cast<float>(levelAt(elapsed_++)); }

void ToneEnvelope::release() noexcept {
  if (released_) return;
  // The level this sample would have had, so the ramp continues without a step.
  releaseStart_ = std::max(levelAt(elapsed_), settings_.releaseFloor);
  // Set after the levelAt() call, which would otherwise take the release branch with an unset
  // start level.
  released_ = true;
  releaseAt_ = elapsed_;
  // At 48 kHz this is 6720 samples; the ramp ends after 5760, leaving 960 at zero gain.
  stopAt_ = elapsed_ + std::llround(settings_.stopSeconds * sampleRate_);
}

}  // namespace larkline
