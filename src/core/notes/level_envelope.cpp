/*
 * Adds squared samples one by one to a running sum and stores their mean whenever a block fills,
 * so the way the input is cut into chunks does not change the blocks.
 */
#include "core/notes/level_envelope.h"

namespace larkline {

void LevelEnvelope::clear() {
  blocks_.clear();
  partialSum_ = 0;
  partialCount_ = 0;
}

void LevelEnvelope::addSquare(double square) {
  partialSum_ += square;
  if (++partialCount_ < kBlockLength) return;
  blocks_.push_back(static_cast<float>(partialSum_ / static_cast<double>(kBlockLength)));
  partialSum_ = 0;
  partialCount_ = 0;
}

void LevelEnvelope::append(std::span<const float> samples) {
  for (const float s : samples) addSquare(static_cast<double>(s) * s);
}

void LevelEnvelope::appendSilence(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) addSquare(0.0);
}

NoteSignal LevelEnvelope::signal(double startTime, double sampleRate) const {
  // The signal views blocks_ without copying: a later append may reallocate the vector and leave
  // the span dangling.
  return NoteSignal{.samples = {},
                    .startTime = startTime,
                    .sampleRate = sampleRate,
                    .blockMeanSquares = blocks_,
                    .blockLength = kBlockLength};
}

}  // namespace larkline
