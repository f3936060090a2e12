/*
 * Turns pitch frames and guide notes into a score per note and one for the take, then writes that
 * result as CSV or a one-line summary. For each note, scoring picks the frames in its shifted time
 * range, skips the attack and short gaps, and converts each remaining frame's cents error to a
 * credit between 0 and 1. The frames must be in timestamp order, because each note's first frame
 * is found by binary search.
 */
#include "core/guide/take_score.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/format/fixed_decimal.h"
#include "core/notation/pitch_math.h"

namespace larkline {

namespace {

bool sung(const PitchFrame& frame) { return frame.voiced && std::isfinite(frame.hz) && frame.hz > 0; }

// Signed cents of the frame from the note, folded into the nearest octave when any will do.
double centsFrom(const PitchFrame& frame, int midi, bool anyOctave) {
  // A frame 1250 cents sharp folds to 50: 1250 / 1200 rounds to 1, so one octave is taken off.
  double cents = 100.0 * (hzToMidi(frame.hz) - midi);
  if (anyOctave) cents -= 1200.0 * std::round(cents / 1200.0);
  return cents;
}

double credit(double cents, const ScoreOptions& o) {
  const double off = std::fabs(cents);
  if (off <= o.fullCreditCents) return 1.0;
  if (off >= o.zeroCreditCents) return 0.0;
  // With the default limits of 50 and 150, 100 cents off earns (150 - 100) / 100 = 0.5. Equal
  // limits never divide by zero here, since one of the returns above has caught every distance.
  return (o.zeroCreditCents - off) / (o.zeroCreditCents - o.fullCreditCents);
}

}  // namespace

TakeScore scoreTake(std::span<const PitchFrame> frames, std::span<const GuideNote> guide,
                    const ScoreOptions& options) {
  TakeScore take;
  double creditSum = 0;
  std::size_t counted = 0;
  const double shift = options.latencySeconds + options.guideStartSeconds;
  for (const GuideNote& source : guide) {
    NoteScore result{.note = source};
    // Only the pitch changes; onset and offset stay in guide time, and the shift applies just to
    // the search for frames.
    result.note.midi = source.midi + options.transposeSemitones;
    // The frames inside the note, in input time. Those of the forgiven attack are not counted but
    // still bound a gap: a drop-out just after the attack lies between sung frames of the note.
    const double onset = source.onset + shift;
    const double countFrom = onset + options.forgiveAttackSeconds;
    const double to = source.offset + shift;
    const auto first = std::lower_bound(frames.begin(), frames.end(), onset,
                                        [](const PitchFrame& f, double t) { return f.timestamp < t; });
    std::vector<const PitchFrame*> inside;
    for (auto it = first; it != frames.end() && it->timestamp < to; ++it) inside.push_back(&*it);
    const auto counts = [&](std::size_t i) { return inside[i]->timestamp >= countFrom; };

    double noteCredit = 0;
    double centsSum = 0;
    std::size_t noteCounted = 0, credited = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
      const PitchFrame& frame = *inside[i];
      if (!sung(frame)) {
        // A short gap between sung frames is a breath or a consonant, not a miss.
        std::size_t gapEnd = i;
        while (gapEnd < inside.size() && !sung(*inside[gapEnd])) ++gapEnd;
        // Unsung runs are consumed whole, so i > 0 means the frame before is sung. A gap touching
        // either end of the note is therefore never forgiven.
        const bool between = i > 0 && gapEnd < inside.size();
        if (between && gapEnd - i <= static_cast<std::size_t>(options.forgiveGapFrames)) {
          i = gapEnd - 1;
          continue;
        }
        for (std::size_t k = i; k < gapEnd; ++k) noteCounted += counts(k) ? 1 : 0;
        // The loop's own increment then lands on gapEnd, the first sung frame after the gap.
        i = gapEnd - 1;
        continue;
      }
      if (!counts(i)) continue;
      const double cents = centsFrom(frame, result.note.midi, options.anyOctave);
      const double c = credit(cents, options);
      noteCredit += c;
      ++noteCounted;
      // Frames without credit stay out of the mean, so a stray octave jump cannot distort the
      // reported deviation.
      if (c > 0) {
        centsSum += cents;
        ++credited;
      }
    }
    if (noteCounted > 0) result.score = 100.0 * noteCredit / static_cast<double>(noteCounted);
    if (credited > 0) result.meanCents = centsSum / static_cast<double>(credited);
    result.hit = noteCounted > 0 && result.score >= options.hitScore;
    take.notesHit += result.hit ? 1 : 0;
    // Raw credit is summed, not note scores: 10 perfect frames and 30 missed ones give 25, not 50.
    creditSum += noteCredit;
    counted += noteCounted;
    take.notes.push_back(result);
  }
  if (counted > 0) take.overall = 100.0 * creditSum / static_cast<double>(counted);
  return take;
}

}  // namespace larkline

namespace larkline {

std::string buildScoreCsv(const TakeScore& score) {
  std::string csv = "onset_s,offset_s,midi,score,mean_cents,hit\n";
  for (const NoteScore& n : score.notes) {
    csv += formatFixed(n.note.onset, 3) + "," + formatFixed(n.note.offset, 3) + "," +
           std::to_string(n.note.midi) + "," + formatFixed(n.score, 1) + "," +
           (n.meanCents ? formatFixed(*n.meanCents, 1) : std::string()) + "," + (n.hit ? "1" : "0") + "\n";
  }
  return csv;
}

std::string describeScore(const TakeScore& score) {
  return "score " + formatFixed(score.overall, 1) + ", notes hit " + std::to_string(score.notesHit) + "/" +
         std::to_string(score.notes.size());
}

}  // namespace larkline
