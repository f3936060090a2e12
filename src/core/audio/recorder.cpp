#include "core/audio/recorder.h"

namespace larkline {

void Recorder::start() {
  chunks_.clear();
  active_ = true;
}

void Recorder::push(std::span<const float> chunk) {
  if (active_) chunks_.emplace_back(chunk.begin(), chunk.end());
}

std::size_t Recorder::sampleCount() const {
  std::size_t total = 0;
  for (const auto& chunk : chunks_) total += chunk.size();
  return total;
}

std::vector<float> Recorder::getSamples() const {
  // Two passes: count, then copy into one array of the exact size.
  std::vector<float> samples;
  samples.reserve(sampleCount());
  for (const auto& chunk : chunks_) samples.insert(samples.end(), chunk.begin(), chunk.end());
  return samples;
}

void Recorder::reset() {
  chunks_.clear();
  active_ = false;
}

}  // namespace larkline
