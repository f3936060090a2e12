#pragma once
// Decodes the most likely pitch path through the model's class probabilities over time
// (Viterbi over the pitch classes), so that a frame or two whose peak jumps an octave or a fifth
// away from its neighbours follows the voice instead.
//
// Frames are cut into segments: a segment ends at a silence-gate frame, a frame below half the
// confidence threshold or outside [fminHz, fmaxHz], and a gap or a step back in time (a dropped
// or late chunk). Within a segment each frame's emission is its whole class distribution (each
// class scored by the mass within a semitone around it) and a
// move between frames costs a Gaussian in cents up to maxStepCents, and any larger leap a fixed
// cost.
//
// A frame is decided once `lagFrames` later frames of its segment are known, or when its
// segment ends, or at flush(). A small lag gives the live path (4 frames = 64 ms); a large
// one decodes whole phrases as an offline Viterbi does, in memory bounded by the lag.
//
// Decided frames keep their timestamp and confidence. A voiced frame decoded on its own peak
// class, or within emissionSpanClasses of it, keeps its pitch; otherwise its pitch is the model's
// weighted average around the decoded class instead of around its own peak. Voicing keeps the
// threshold rule, with one addition: a frame inside a voiced run stays voiced down to half the
// threshold when a frame at full threshold follows within voicingLookahead frames within
// bridgeCents of the last voiced frame (a dip inside a note, not a change of note); a frame lies
// at its own peak when the path runs within emissionSpanClasses of it, else on the path. Where
// the note goes on after the dip, the dip frame must also hold the path's pitch by its own
// evidence (bridgeEvidenceShare); where a note change follows within the lookahead, it joins
// the old note's last frames to their note on the path alone.
//
//   PitchPathDecoder decoder(PitchClasses::fromModel(model.weights()), {.confidenceThreshold = 0.4});
//   for (...) decoder.push(frame, engine.classProbabilities(u), decided);
//   decoder.flush(decided);
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/pitch/pitch_classes.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct PitchPathOptions {
  double confidenceThreshold = 0.4;
  double fminHz = 0.0;
  double fmaxHz = 1e9;
  // Spread of the pitch's move per 16 ms frame (Gaussian, one standard deviation) and its limit.
  // Chosen on the shared melodies (bench/pitch/pitch_path_sweep): on the chunk grid of the files
  // outliers, accuracy and the live/whole agreement stay flat for sigma 30-100 cents, steps of
  // 200-500 and leaps of 4-8. With the grid moved as a live take meets it (--offsets) the live
  // path keeps 6 outliers at sigma 60 and 2 at 100 (the whole-phrase path 2 at both): a wider
  // step lets the path follow a fast note change within the 4-frame lag.
  double sigmaCents = 100.0;
  double maxStepCents = 300.0;
  // A leap beyond maxStepCents is allowed at this cost (natural log units): a note change can
  // jump an octave between two frames, a one- or two-frame spike is not worth two leaps.
  double leapCost = 6.0;
  // Later frames a decision waits for (at least 1).
  std::size_t lagFrames = 4;
  std::size_t voicingLookahead = 4;  // at most lagFrames
  // A dip is bridged only when the voice comes back within this distance of where it was: a
  // dip at a note change is the old note's tail or the new one's attack, and bridging it would
  // draw the old pitch into the new note. The distance is taken between the frames' own peaks
  // where the path runs within the emission's span of them: the path alone meets a whole-tone
  // change at the two notes' near edges, 1-3 classes apart, and would take it for one note.
  // The measurements behind this and the rules tried and dropped: bench/pitch/README.md.
  double bridgeCents = 100.0;
  // Where the note goes on after a dip, a dip frame is bridged only when the model's mass
  // within emissionSpanClasses of the path's class is at least this share of the mass around
  // its own peak: its own evidence holds the note (frames the path alone carried were right
  // less often than the clips' frames on average, so they cost accuracy). Where a note change
  // follows, a dip stays bridged on the path alone: leaving it out would leave the old note's
  // last frame or two alone before the change, which reads as a spike.
  double bridgeEvidenceShare = 1.0;
  double frameSeconds = 0.016;  // the frame grid, to see gaps
  // A class's evidence is the model's probability mass within this many classes of it (2: about
  // a semitone wide). At an attack the model often spreads the right octave over a few classes
  // while the wrong one is a single sharp peak; class by class the sharp peak wins and the live
  // path commits an octave run. Measured with --fine-offsets: live outliers 21 at 0, 7 at 1,
  // 6 at 2 and 3; on clips rendered by make_clips.py 2 and 3 were alike, 4 kept more.
  std::size_t emissionSpanClasses = 2;
};

// The lag that makes a decoder work as an offline one: 30 s of frames per decision window.
inline constexpr std::size_t kWholePhraseLag = 1875;

class PitchPathDecoder {
 public:
  PitchPathDecoder(PitchClasses classes, PitchPathOptions options);

  // Feeds the next frame; `probabilities` holds its class distribution (empty for frames made by
  // the silence gate). Appends every frame decided by it to `decided`, in time order.
  void push(const PitchFrame& frame, std::span<const float> probabilities, std::vector<PitchFrame>& decided);
  // Decides every frame still held: the end of a take or a file.
  void flush(std::vector<PitchFrame>& decided);

  std::size_t heldFrames() const { return held_; }

 private:
  struct Slot {
    PitchFrame frame;
    std::vector<float> probabilities;    // the class distribution
    std::size_t peak = 0;                // its most probable class
    std::vector<std::uint8_t> cameFrom;  // per class: the previous frame's class on the best path
  };

  bool joinsSegment(const PitchFrame& frame, std::span<const float> probabilities) const;
  bool continuesInTime(const PitchFrame& frame) const;
  void startSegment(const PitchFrame& frame, std::span<const float> probabilities);
  void extendSegment(const PitchFrame& frame, std::span<const float> probabilities);
  // The log of each class's evidence in `probabilities`, into emission_.
  void computeEmissions(std::span<const float> probabilities);
  Slot& slotAt(std::size_t age);  // 0 = oldest held
  // Decides the `count` oldest held frames along the best path ending at the newest one.
  void decideOldest(std::size_t count, std::vector<PitchFrame>& decided);
  // Where a frame decided on `pathClass` lies, for telling a dip inside a note from a note
  // change: its own peak when it is voiced on it, else the path's class.
  std::size_t placeOf(const Slot& slot, std::size_t pathClass) const;
  // The oldest held frame as decided on `chosenClass`; the later held frames bridge its voicing.
  PitchFrame oldestOnClass(std::span<const std::size_t> path) const;

  PitchClasses classes_;
  PitchPathOptions options_;
  std::size_t maxStep_ = 0;                // in classes
  std::vector<double> stepLogCost_;        // by |step|
  std::vector<double> score_, nextScore_;  // best log-score of a path ending in each class
  std::vector<double> emission_;           // log-evidence of the newest frame per class
  std::vector<Slot> ring_;                 // held frames of the current segment
  std::vector<std::size_t> pathScratch_;   // the best path through the held frames
  std::size_t first_ = 0, held_ = 0;
  bool lastDecidedVoiced_ = false;
  std::size_t lastDecidedClass_ = 0;  // where the last decided frame lies (placeOf)
  std::size_t bridgeClasses_ = 0;
  bool haveLast_ = false;
  double lastTimestamp_ = 0.0;
};

}  // namespace larkline
