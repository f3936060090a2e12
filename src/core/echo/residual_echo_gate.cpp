/*
 * Decides block by block whether the microphone holds only echo, and fades the filter's output
 * down or back up to match. process() keeps a ring of far spectra, takes the loudest power per bin
 * over it, and counts as foreign the microphone power above that level scaled by coupling and
 * margin. learnCoupling() then refines the coupling from the same spectra, so what it learns first
 * counts in the next block's decision.
 */
#include "core/echo/residual_echo_gate.h"

#include <algorithm>
#include <cmath>

namespace larkline {

namespace {

constexpr double kBlockSeconds = 0.01;
// Per block learned from: the coupling follows over about half a second.
constexpr double kCouplingRate = 0.02;

// The windowed spectrum's peak for a sine of this level.
float sinePeakPower(double dbfs) {
  // The Hann window averages one half and a sine splits between two mirrored bins, hence a quarter
  // of kLength: -60 dBFS gives 0.001 * 64 = 0.064, a power of about 0.0041.
  const double amplitude = std::pow(10.0, dbfs / 20.0) * FrequencyPower::kLength / 4.0;
  return static_cast<float>(amplitude * amplitude);
}

float powerRatio(double db) { return static_cast<float>(std::pow(10.0, db / 10.0)); }

}  // namespace

// At least one block of history is kept, or the ring's modulo would divide by zero; 250 ms gives
// 25 blocks. An attenuation of 60 dB becomes a gain of 0.001.
ResidualEchoGate::ResidualEchoGate(const Settings& settings)
    : settings_(settings),
      spanBlocks_(static_cast<std::size_t>(std::max(
          1.0, std::ceil(std::chrono::duration<double>(settings.echoSpan).count() / kBlockSeconds)))),
      closedGain_(static_cast<float>(std::pow(10.0, -settings.attenuationDb / 20.0))),
      couplingDb_(settings.couplingDb),
      foreignShare_(powerRatio(-settings.foreignBelowDb)),
      farFloorPower_(sinePeakPower(settings.farFloorDb)),
      farHistory_(spanBlocks_ * FrequencyPower::kBins, 0.0f),
      played_(FrequencyPower::kBins, 0.0f) {}

void ResidualEchoGate::process(std::span<const float> far, std::span<const float> raw,
                               std::span<float> cleaned) noexcept {
  farPower_.push(far);
  rawPower_.push(raw);
  const auto farPower = farPower_.power();
  std::copy(farPower.begin(), farPower.end(),
            farHistory_.begin() + static_cast<std::ptrdiff_t>(historyAt_ * FrequencyPower::kBins));
  historyAt_ = (historyAt_ + 1) % spanBlocks_;

  bool echo = false;
  if (settings_.enabled) {
    const auto rawPower = rawPower_.power();
    for (std::size_t b = 0; b < FrequencyPower::kBins; ++b) {
      // The far end's loudest at this frequency over the span.
      float played = 0.0f;
      for (std::size_t k = 0; k < spanBlocks_; ++k)
        played = std::max(played, farHistory_[k * FrequencyPower::kBins + b]);
      played_[b] = played;
    }
    const float loudestFar = *std::max_element(played_.begin(), played_.end());
    const float explains = powerRatio(couplingDb_ + settings_.marginDb);
    double total = 0.0;
    double foreign = 0.0;
    for (std::size_t b = 0; b < FrequencyPower::kBins; ++b) {
      total += rawPower[b];
      // With coupling 0 dB and margin 10 dB, a far power of 2 explains up to 20: a raw power of 50
      // leaves 30 foreign, one of 15 leaves none.
      foreign += std::max(0.0f, rawPower[b] - explains * played_[b]);
    }
    const bool farPlays = loudestFar > farFloorPower_;
    echo = farPlays && foreign <= foreignShare_ * total;
    // Must run before the gain is applied below: it compares the filter's own output with the
    // microphone, and a muted block would pass for a well cleaned one.
    if (farPlays) learnCoupling(raw, cleaned, loudestFar);
  }
  // A ramp over the block from the last gain to the new one: no click either way.
  const float target = echo ? closedGain_ : 1.0f;
  const float step = (target - gain_) / static_cast<float>(cleaned.size());
  for (float& x : cleaned) {
    gain_ += step;
    x *= gain_;
  }
  // Drops the rounding gathered over the steps, so an open gate is exactly 1.
  gain_ = target;
}

void ResidualEchoGate::learnCoupling(std::span<const float> raw, std::span<const float> cleaned,
                                     float loudestFar) noexcept {
  double rawEnergy = 0.0;
  double cleanedEnergy = 0.0;
  for (std::size_t i = 0; i < raw.size() && i < cleaned.size(); ++i) {
    rawEnergy += static_cast<double>(raw[i]) * raw[i];
    cleanedEnergy += static_cast<double>(cleaned[i]) * cleaned[i];
  }
  // 15 dB means the filter left at most about 3.2% of the energy. A silent microphone teaches
  // nothing.
  if (rawEnergy <= 0.0 || cleanedEnergy > rawEnergy * powerRatio(-settings_.learnAfterDb)) return;
  // The microphone against the far end, over the frequencies the far end clearly played.
  const auto rawPower = rawPower_.power();
  const float clearly = loudestFar * powerRatio(-30.0);
  double heard = 0.0;
  double played = 0.0;
  for (std::size_t b = 0; b < FrequencyPower::kBins; ++b) {
    if (played_[b] < clearly) continue;
    heard += rawPower[b];
    played += played_[b];
  }
  if (heard <= 0.0 || played <= 0.0) return;
  const double measured = 10.0 * std::log10(heard / played);
  // From 0 dB, a measured -20 dB moves the coupling to -0.4 dB in one block. The cap keeps a loud
  // measurement from raising it above the configured bound.
  couplingDb_ = std::min(settings_.couplingDb, couplingDb_ + kCouplingRate * (measured - couplingDb_));
}

// Returns to the assumed coupling and an open gate; played_ can stay, as process() recomputes it
// before use.
void ResidualEchoGate::reset() noexcept {
  couplingDb_ = settings_.couplingDb;
  farPower_.reset();
  rawPower_.reset();
  std::fill(farHistory_.begin(), farHistory_.end(), 0.0f);
  historyAt_ = 0;
  gain_ = 1.0f;
}

}  // namespace larkline
