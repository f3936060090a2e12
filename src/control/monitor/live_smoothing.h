#pragma once
// Pitch smoothing on the monitor path: a fixed-lag pitch path decoder between the detector's
// answers and the history.
//
// It runs here rather than in the detector worker because only the controller sees the whole
// timeline: gate frames are made here without the worker, and the ends of a take (Stop, the
// end of a replay, a new Start) are known only here. The worker sends each frame's class
// distribution along (8 x 200 floats a chunk) and keeps its precise refinement: a frame the
// decoder leaves on its own peak class keeps the refined pitch. A frame the decoder moves to
// another class, or voices across a dip, is refined here from the chunk's samples when the chunk
// was sent with precise pitch on.
//
// A chunk answered with distributions is smoothed; the last frames of it are held until the
// next chunk (the lag) or a flush. A chunk answered without them (the setting was off when it
// was sent) passes through as it came, after the frames still held. Interface thread only.
//
//   LiveSmoothing smoothing;
//   history.appendFrames(smoothing.take(detection, {chunk, startTime}, detector.classes(),
//                                       detector.options()));
//   history.appendFrames(smoothing.flush());  // Stop, gate frames next
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "control/detector/pitch_detector.h"
#include "core/pitch/joined_chunks.h"
#include "core/pitch/pitch_path_decoder.h"

namespace larkline {

class LiveSmoothing {
 public:
  // Frames of 16 ms held for later frames: 64 ms, up to one more chunk of delay on screen.
  static constexpr std::size_t kLagFrames = 4;

  // The chunk a detection answers: its samples and the input time of its first.
  struct Chunk {
    std::span<const float> samples;
    double startTime = 0;
  };

  // The frames now decided, in time order. `options` are those the chunk was sent with.
  std::vector<PitchFrame> take(const Detection& detection, Chunk chunk, const PitchClasses& classes,
                               const DetectorOptions& options);
  // Every frame still held.
  std::vector<PitchFrame> flush();
  // A new take: frames still held belong to the old one and are dropped.
  void reset();

  std::size_t heldFrames() const { return decoder_ ? decoder_->heldFrames() : 0; }

 private:
  // A held frame as the worker answered it, and whether its chunk asked for precise pitch.
  struct Answered {
    PitchFrame frame;
    bool precise = false;
  };

  void push(const Detection& detection, const PitchClasses& classes, bool precise,
            std::vector<PitchFrame>& decided);
  // Refines the decided frames (from `from` on) whose pitch the decoder made, not the worker.
  void refineDecoded(std::vector<PitchFrame>& decided, std::size_t from);

  std::optional<PitchPathDecoder> decoder_;
  DetectorOptions decoderOptions_;  // the voicing rule the decoder was made with
  std::deque<Answered> undecided_;  // the frames held, in the order the decoder decides them
  JoinedChunks recent_;             // the held frames' samples
};

}  // namespace larkline
