#pragma once
// Scores a sung take against a guide melody, frame by frame.
//
// Pure function; any thread may call it.
//
//   const TakeScore score = scoreTake(frames, guide.notes, {.latencySeconds = 0.12});
//   // score.overall 0..100, score.notesHit, score.notes[i].score ...
//
// A frame at input time t is compared with the guide at t - latencySeconds - guideStartSeconds
// (the take's audio arrives late by the output-to-input latency). A voiced frame within
// `fullCreditCents` of its guide note earns full credit, falling linearly to none at
// `zeroCreditCents`; an octave error earns nothing unless `anyOctave`. Frames of the first
// `forgiveAttackSeconds` of each note (the singer's reaction and attack) are not counted, nor
// unvoiced gaps of up to `forgiveGapFrames` frames inside a note; other unvoiced frames count as
// misses. A note's score is its mean credit x 100; it is hit when that reaches `hitScore`. The
// take's score is the mean over all counted frames of all notes (longer notes weigh more).
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/guide/guide_note.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct ScoreOptions {
  double latencySeconds = 0;
  double guideStartSeconds = 0;  // input time of the guide's time 0
  int transposeSemitones = 0;
  double fullCreditCents = 50;
  double zeroCreditCents = 150;
  bool anyOctave = false;
  double forgiveAttackSeconds = 0.06;
  int forgiveGapFrames = 2;
  double hitScore = 50;
};

struct NoteScore {
  GuideNote note;                   // as aimed at (transposed)
  double score = 0;                 // 0..100
  std::optional<double> meanCents;  // signed, over the frames that earned credit
  bool hit = false;
};

struct TakeScore {
  std::vector<NoteScore> notes;
  double overall = 0;  // 0..100
  int notesHit = 0;
};

TakeScore scoreTake(std::span<const PitchFrame> frames, std::span<const GuideNote> guide,
                    const ScoreOptions& options = {});

}  // namespace larkline

namespace larkline {

// One CSV row per guide note: onset_s,offset_s,midi,score,mean_cents,hit (hit is 1 or 0; mean_cents
// empty when no frame earned credit), dot decimals whatever the locale.
std::string buildScoreCsv(const TakeScore& score);
// "score 87.5, notes hit 14/16"
std::string describeScore(const TakeScore& score);

}  // namespace larkline
