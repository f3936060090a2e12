#pragma once
// The level of a signal kept in little room: the mean square of each 2 ms block of samples,
// what the note segmenter reads instead of the samples when a take is too long to keep them
// (an hour is 1.8 million floats, 7.2 MB, against 57.6 million samples). The segmenter reads
// the level in windows that need not start on a block; 4 ms blocks moved one re-attack
// decision on the shared melodies, 2 ms blocks none (bench/notes/envelope_f1).
//
// Not thread-safe; one writer.
//
//   LevelEnvelope envelope;
//   envelope.append(chunk);  // each chunk in order, any length
//   findNotes(frames, envelope.signal(0.0), NoteSegmenter::Accurate);
#include <cstddef>
#include <span>
#include <vector>

#include "core/notes/level_onset.h"
#include "core/signal/signal_contract.h"

namespace larkline {

class LevelEnvelope {
 public:
  // 2 ms at 16 kHz; a 2048-sample chunk is 64 whole blocks.
  static constexpr std::size_t kBlockLength = 32;

  void clear();
  // Continues the signal with these samples; a block is kept once it is whole.
  void append(std::span<const float> samples);
  // Continues the signal with `count` samples of silence.
  void appendSilence(std::size_t count);

  std::span<const float> blocks() const { return blocks_; }
  // Samples seen since the last clear, the unfinished block's included.
  std::size_t sampleCount() const { return blocks_.size() * kBlockLength + partialCount_; }
  // The whole blocks as a signal whose first sample lies at `startTime`.
  NoteSignal signal(double startTime, double sampleRate = kSampleRateHz) const;

 private:
  void addSquare(double square);

  std::vector<float> blocks_;
  double partialSum_ = 0;
  std::size_t partialCount_ = 0;
};

}  // namespace larkline
