#pragma once
// The whole take, from Start to Stop or of a replay: every frame and the level of every
// sample, beside the display history (which keeps 45 s). Notes and scores after a take are
// found here.
//
// Interface thread only (the monitor controller writes it, the window reads it after a take).
//
//   TakeStore take;
//   take.clear();                          // a take begins
//   take.appendSamples(chunk, startTime);  // every chunk that reaches the analysis
//   take.appendFrames(batch);              // every batch the history gets
//   findNotes(take.frames(), take.levelSignal(), segmenter);
//
// Bounded to the first kMaxSeconds of input time: about 7.2 MB of frames (32 bytes each, one
// per 16 ms) and 7.2 MB of level (one float per 2 ms) an hour. What comes later is dropped and
// truncated() says so.
#include <cstddef>
#include <span>
#include <vector>

#include "core/notes/level_envelope.h"
#include "core/notes/level_onset.h"
#include "core/values/pitch_frame.h"

namespace larkline {

class TakeStore {
 public:
  static constexpr double kMaxSeconds = 3600.0;

  void clear();
  // Adds a batch in the order produced; a frame older than a stored one is merged in time
  // order (equal times keep their arrival order), as in the history.
  void appendFrames(std::span<const PitchFrame> batch);
  // The samples of input time [startTime, startTime + size / 16 kHz). A gap since the last
  // samples is kept as silence; samples before the end of the stored ones are ignored.
  void appendSamples(std::span<const float> samples, double startTime);

  std::span<const PitchFrame> frames() const { return frames_; }
  // The take's level, for the note segmenter; it starts at input time 0.
  NoteSignal levelSignal() const { return level_.signal(0.0); }
  // Input time covered by the stored samples.
  double seconds() const;
  // The take went on past kMaxSeconds and its end was not kept.
  bool truncated() const { return truncated_; }

 private:
  std::vector<PitchFrame> frames_;
  LevelEnvelope level_;
  bool truncated_ = false;
};

}  // namespace larkline
