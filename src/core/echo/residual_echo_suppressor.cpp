/*
 * Compares the microphone with the recent far end in each frequency bin and scales the filter's
 * output there by 1 or by the closed gain. process() builds frames from the previous and current
 * blocks, puts the far spectrum into a ring covering the echo span, sets the gains from the ring's
 * maxima and overlap-adds the cleaned frame. Previous blocks, ring and tail carry over between
 * calls, so blocks must arrive in order. When disabled or with a silent far end it still windows
 * and overlap-adds, which keeps the delay at one block.
 */
#include "core/echo/residual_echo_suppressor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace larkline {

namespace {

constexpr double kBlockSeconds = 0.01;

float powerRatio(double db) { return static_cast<float>(std::pow(10.0, db / 10.0)); }

// The Hann-windowed spectrum's peak for a sine of this level (the window sums to half its length).
float sinePeakPower(double dbfs) {
  // A full-scale sine peaks at 320 / 4 = 80; at -60 dBFS that is 0.08, a power of 0.0064.
  const double amplitude =
      std::pow(10.0, dbfs / 20.0) * static_cast<double>(ResidualEchoSuppressor::kFrame) / 4.0;
  return static_cast<float>(amplitude * amplitude);
}

}  // namespace

// A span of 250 ms gives 25 blocks; at least one is kept so the ring is never empty. closedGain_
// scales amplitudes, hence the division by 20: 40 dB is 0.01.
ResidualEchoSuppressor::ResidualEchoSuppressor(const Settings& settings)
    : settings_(settings),
      spanBlocks_(static_cast<std::size_t>(std::max(
          1.0, std::ceil(std::chrono::duration<double>(settings.echoSpan).count() / kBlockSeconds)))),
      closedGain_(static_cast<float>(std::pow(10.0, -settings.attenuationDb / 20.0))),
      farFloorPower_(sinePeakPower(settings.farFloorDb)),
      fft_(kLength),
      window_(kFrame),
      farPrev_(kBlock, 0.0f),
      rawPrev_(kBlock, 0.0f),
      cleanedPrev_(kBlock, 0.0f),
      tail_(kBlock, 0.0f),
      farAndRaw_(kLength),
      output_(kLength),
      farHistory_(spanBlocks_ * kBins, 0.0f),
      gain_(kBins, 1.0f) {
  for (std::size_t i = 0; i < kFrame; ++i) {
    // A Hann window plus the next frame's, half a frame on, is 1: overlap-add restores the input.
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / kFrame));
  }
}

void ResidualEchoSuppressor::process(std::span<const float> far, std::span<const float> raw,
                                     std::span<const float> cleaned, double couplingDb,
                                     std::span<float> out) noexcept {
  if (out.size() != kBlock) return;
  if (far.size() != kBlock || raw.size() != kBlock || cleaned.size() != kBlock) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const auto frameAt = [](std::span<const float> previous, std::span<const float> current, std::size_t i) {
    return i < kBlock ? previous[i] : current[i - kBlock];
  };
  bool farPlays = false;
  if (settings_.enabled) {
    // The far end and the microphone in one transform: far as the real part, raw as the imaginary.
    for (std::size_t i = 0; i < kFrame; ++i)
      farAndRaw_[i] = {window_[i] * frameAt(farPrev_, far, i), window_[i] * frameAt(rawPrev_, raw, i)};
    std::fill(farAndRaw_.begin() + kFrame, farAndRaw_.end(), std::complex<float>{});
    fft_.forward(farAndRaw_);

    float* const farPower = farHistory_.data() + historyAt_ * kBins;
    for (std::size_t b = 0; b < kBins; ++b) {
      const std::complex<float> z = farAndRaw_[b];
      // Both inputs are real, so z + mirror is twice the far spectrum and z - mirror is 2i times
      // the raw one; 0.25 takes the factor out of the power. The modulo sends bin 0 to itself.
      const std::complex<float> mirror = std::conj(farAndRaw_[(kLength - b) % kLength]);
      farPower[b] = std::norm(z + mirror) * 0.25f;
    }
    historyAt_ = (historyAt_ + 1) % spanBlocks_;

    const float explains = powerRatio(couplingDb + settings_.marginDb);
    for (std::size_t b = 0; b < kBins; ++b) {
      const std::complex<float> z = farAndRaw_[b];
      const std::complex<float> mirror = std::conj(farAndRaw_[(kLength - b) % kLength]);
      const float rawPower = std::norm(z - mirror) * 0.25f;
      float played = 0.0f;
      for (std::size_t k = 0; k < spanBlocks_; ++k) played = std::max(played, farHistory_[k * kBins + b]);
      farPlays = farPlays || played > farFloorPower_;
      // With 0 dB coupling and 6 dB margin, explains is about 3.98: a played power of 1 closes the
      // bin up to a microphone power of 3.98.
      gain_[b] = rawPower <= explains * played ? closedGain_ : 1.0f;
    }
  }

  for (std::size_t i = 0; i < kFrame; ++i)
    output_[i] = {window_[i] * frameAt(cleanedPrev_, cleaned, i), 0.0f};
  std::fill(output_.begin() + kFrame, output_.end(), std::complex<float>{});
  if (farPlays) {
    fft_.forward(output_);
    for (std::size_t b = 0; b < kBins; ++b) {
      output_[b] *= gain_[b];
      // The mirrored bin needs the same gain for the inverse to stay real; bins 0 and 256 are
      // their own mirrors.
      if (b > 0 && b < kLength / 2) output_[kLength - b] *= gain_[b];
    }
    fft_.inverse(output_);
  }
  for (std::size_t i = 0; i < kBlock; ++i) {
    out[i] = std::clamp(tail_[i] + output_[i].real(), -1.0f, 1.0f);
    tail_[i] = output_[kBlock + i].real();
  }
  std::copy(far.begin(), far.end(), farPrev_.begin());
  std::copy(raw.begin(), raw.end(), rawPrev_.begin());
  std::copy(cleaned.begin(), cleaned.end(), cleanedPrev_.begin());
}

// gain_ can stay as it is, because process() rewrites each bin before using it.
void ResidualEchoSuppressor::reset() noexcept {
  std::fill(farPrev_.begin(), farPrev_.end(), 0.0f);
  std::fill(rawPrev_.begin(), rawPrev_.end(), 0.0f);
  std::fill(cleanedPrev_.begin(), cleanedPrev_.end(), 0.0f);
  std::fill(tail_.begin(), tail_.end(), 0.0f);
  std::fill(farHistory_.begin(), farHistory_.end(), 0.0f);
  historyAt_ = 0;
}

}  // namespace larkline
