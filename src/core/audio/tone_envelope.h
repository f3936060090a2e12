#pragma once
// The gain envelope of one reference tone, on the sample clock: linear attack to the peak,
// linear decay to the sustain level, hold, and on release a linear ramp from the level reached
// to 0, after which the voice ends.
//
// Threading: a plain value, used by one thread at a time (the audio thread inside the mixer).
//
// Usage:
//   ToneEnvelope env(48000.0, settings);
//   float g = env.next();          // one call per output sample
//   env.release();                 // the ramp starts from the level of the next sample
//   if (env.finished()) { ... }    // stopSeconds after the release
#include <cstdint>

#include "core/audio/tone_design.h"

namespace larkline {

class ToneEnvelope {
 public:
  ToneEnvelope() = default;
  ToneEnvelope(double sampleRate, const ToneSettings& settings);

  // The gain of the next sample; advances the clock by one sample.
  float next() noexcept;
  // The gain the next sample will have, without advancing.
  double level() const noexcept { return levelAt(elapsed_); }
  // Starts the release at the next sample; a second call is ignored.
  void release() noexcept;
  bool released() const noexcept { return released_; }
  // stopSeconds have passed since the release began.
  bool finished() const noexcept { return released_ && elapsed_ >= stopAt_; }
  // Samples produced so far.
  std::int64_t elapsed() const noexcept { return elapsed_; }

 private:
  double levelAt(std::int64_t n) const noexcept;

  double sampleRate_ = 48000.0;
  ToneSettings settings_{};
  std::int64_t elapsed_ = 0;
  bool released_ = false;
  std::int64_t releaseAt_ = 0;
  std::int64_t stopAt_ = 0;
  double releaseStart_ = 0.0;
};

}  // namespace larkline
