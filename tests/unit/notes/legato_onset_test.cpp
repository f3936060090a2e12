// Moving legato onsets earlier by the pitch track's lag.
#include "core/notes/legato_onset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace larkline {
namespace {

NoteSegment note(double start, double end, int midi) {
  return {.startTime = start,
          .endTime = end,
          .pitchMidi = midi,
          .pitchMidiFloat = static_cast<double>(midi),
          .pitchHz = 0,
          .duration = end - start};
}

TEST(LegatoOnset, OnlyChangesWithoutABreakMoveAndNeverBeforeTheirPredecessorHasLasted) {
  struct Case {
    const char* what;
    std::vector<NoteSegment> notes;
    std::vector<double> starts;  // expected
    std::vector<double> ends;
  };
  const Case cases[] = {
      {"a legato change comes 50 ms sooner and ends the note before it",
       {note(1.0, 1.5, 60), note(1.5, 2.0, 62)},
       {1.0, 1.45},
       {1.45, 2.0}},
      {"a change 32 ms after the last frame (two frames' gap) is still legato",
       {note(1.0, 1.468, 60), note(1.5, 2.0, 62)},
       {1.0, 1.45},
       {1.45, 2.0}},
      {"a note after a break keeps its onset",
       {note(1.0, 1.4, 60), note(1.5, 2.0, 62)},
       {1.0, 1.5},
       {1.4, 2.0}},
      {"the note before keeps at least 60 ms",
       {note(1.0, 1.08, 60), note(1.08, 1.5, 62)},
       {1.0, 1.06},
       {1.06, 1.5}},
      {"a chain of changes moves each",
       {note(1.0, 1.3, 60), note(1.3, 1.6, 62), note(1.6, 2.0, 64)},
       {1.0, 1.25, 1.55},
       {1.25, 1.55, 2.0}},
      {"a lone note stays", {note(1.0, 1.5, 60)}, {1.0}, {1.5}},
  };
  for (const Case& c : cases) {
    std::vector<NoteSegment> notes = c.notes;
    correctLegatoOnsets(notes, {});
    ASSERT_EQ(notes.size(), c.starts.size()) << c.what;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_NEAR(notes[i].startTime, c.starts[i], 1e-9) << c.what << " note " << i;
      EXPECT_NEAR(notes[i].endTime, c.ends[i], 1e-9) << c.what << " note " << i;
      EXPECT_NEAR(notes[i].duration, notes[i].endTime - notes[i].startTime, 1e-9) << c.what;
      EXPECT_EQ(notes[i].pitchMidi, c.notes[i].pitchMidi) << c.what;
    }
  }
  std::vector<NoteSegment> none;
  correctLegatoOnsets(none, {});
  EXPECT_TRUE(none.empty());
}

TEST(LegatoOnset, WithTheSamplesTheNewNotesPartialsGiveTheOnset) {
  // 220 Hz fading out over 300 ms from 1.0 s while 247 Hz swells over 200 ms: the pitch track
  // would cross over near 1.2 s, far later than the constant lag allows for.
  std::vector<float> samples(32000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 16000;
    const double fade = t < 1.0 ? 1.0 : std::max(0.0, 1 - (t - 1.0) / 0.3);
    const double swell = t < 1.0 ? 0.0 : std::min(1.0, (t - 1.0) / 0.2);
    double sound = 0;
    for (int k = 1; k <= 6; ++k) {
      sound += (fade * std::sin(2 * std::numbers::pi * k * 220 * t) +
                swell * std::sin(2 * std::numbers::pi * k * 247 * t)) /
               k;
    }
    samples[n] = static_cast<float>(0.2 * sound);
  }
  struct Case {
    const char* what;
    double previousEnd, start;  // of the two notes the segmenter found
    int midi;                   // of the second
    double expected;            // its onset
    double tolerance;
  };
  const Case cases[] = {
      {"legato", 1.2, 1.2, 59, 1.01, 0.03},
      // The old note's release held the track until its frames went unvoiced; the new note's
      // frames came after a gap, though it had begun under the old one.
      {"after a voicing gap of 70 ms", 1.15, 1.22, 59, 1.01, 0.03},
      {"after a gap of 150 ms, a rest: the onset stays", 1.05, 1.2, 59, 1.2, 1e-9},
      {"the same pitch after a gap is a repeat, not a change", 1.15, 1.22, 57, 1.22, 1e-9},
  };
  for (const Case& c : cases) {
    std::vector<NoteSegment> notes{note(0.5, c.previousEnd, 57), note(c.start, 1.8, c.midi)};
    notes[0].pitchHz = 220;
    notes[1].pitchHz = c.midi == 57 ? 220 : 247;
    correctLegatoOnsets(notes, {.samples = samples});
    EXPECT_NEAR(notes[1].startTime, c.expected, c.tolerance) << c.what;
    EXPECT_LE(notes[0].endTime, notes[1].startTime + 1e-9) << c.what;
  }
  // From the level blocks of a live take only the constant is left.
  std::vector<NoteSegment> notes{note(0.5, 1.2, 57), note(1.2, 1.8, 59)};
  const std::vector<float> blocks(1000, 0.01F);
  correctLegatoOnsets(notes, {.blockMeanSquares = blocks, .blockLength = 32});
  EXPECT_NEAR(notes[1].startTime, 1.15, 1e-9);
}

}  // namespace
}  // namespace larkline
