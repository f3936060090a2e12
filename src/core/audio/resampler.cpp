/*
 * Checks the rates and sizes the buffer that process() fills; ratio_ is input samples per output,
 * so 48000 to 16000 Hz gives 3.0.
 */
#include "core/audio/resampler.h"

#include <cmath>
#include <stdexcept>

namespace larkline {

Resampler::Resampler(double inRate, double targetRate, std::size_t chunkSize)
    : inRate_(inRate), targetRate_(targetRate), ratio_(inRate / targetRate) {
  if (!(std::isfinite(inRate) && inRate > 0.0) || !(std::isfinite(targetRate) && targetRate > 0.0)) {
    throw std::invalid_argument("resampler: sample rates must be positive");
  }
  // With an empty buffer, process() would write past its end.
  if (chunkSize == 0) throw std::invalid_argument("resampler: chunk size must be positive");
  buf_.assign(chunkSize, 0.0f);
}

}  // namespace larkline
