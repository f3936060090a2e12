// Octave errors folded back to the neighbours' octave, on synthetic pitch tracks.
#include "core/notes/octave_fold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/notes/accurate_segmentation.h"
#include "synthetic_note.h"

namespace larkline {
namespace {

using testing::noteFrames;

// Builds steady notes, shifts chosen frames by a musical interval and checks what the fold gives
// back, frame by frame and through the accurate segmenter. Errors of about one octave must return
// to the note, while a fifth, two octaves and a true leap must stay. The fold returns a new track
// of the same length, so input and output are compared by index. Converting Hz to MIDI needs a
// positive pitch, so frames without one are compared by other means.
double midiOf(const PitchFrame& frame) { return 69.0 + 12.0 * std::log2(frame.hz / 440.0); }

// A 600 ms note at MIDI 64 (+10 cents) whose frames [first, first + count) read `offset`
// semitones off.
std::vector<PitchFrame> noteWithOffFrames(std::size_t first, std::size_t count, double offset) {
  auto frames = noteFrames([](double) { return 6410.0; }, 0.6);
  // An interval is a ratio in Hz: +12 semitones doubles the frame's pitch and -12 halves it.
  for (std::size_t i = first; i < first + count; ++i) frames[i].hz *= std::exp2(offset / 12.0);
  return frames;
}

TEST(OctaveFold, FramesAnOctaveOffTheirNeighboursComeBackAndOthersStay) {
  struct Case {
    const char* what;
    std::size_t first, count;
    double offset;
    bool folded;
  };
  const Case cases[] = {
      {"one frame an octave up", 15, 1, 12.0, true},
      {"three frames an octave down", 15, 3, -12.0, true},
      {"an octave up and 60 cents sharp", 15, 2, 12.6, true},
      {"the first frame of the note an octave up", 0, 1, 12.0, true},
      {"a fifth up is not an octave error", 15, 2, 7.0, false},
      {"two octaves up is left alone", 15, 1, 24.0, false},
  };
  for (const Case& c : cases) {
    const auto frames = noteWithOffFrames(c.first, c.count, c.offset);
    const auto folded = foldOctaveErrors(frames);
    ASSERT_EQ(folded.size(), frames.size()) << c.what;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const bool off = i >= c.first && i < c.first + c.count;
      const double expected = off && !c.folded
                                  ? 64.1 + c.offset
                                  : (off ? 64.1 + c.offset - 12.0 * std::round(c.offset / 12.0) : 64.1);
      EXPECT_NEAR(midiOf(folded[i]), expected, 1e-6) << c.what << ", frame " << i;
      EXPECT_EQ(folded[i].timestamp, frames[i].timestamp) << c.what;
      EXPECT_EQ(folded[i].voiced, frames[i].voiced) << c.what;
    }
  }
}

TEST(OctaveFold, ATrueOctaveLeapKeepsItsNotes) {
  for (const double leap : {12.0, -12.0}) {
    // One second gives 63 frames, 32 before the leap and 31 after, so both sides are held notes
    // and neither is a short run of errors.
    auto frames = noteFrames([&](double t) { return t < 0.5 ? 6000.0 : 6000.0 + 100.0 * leap; }, 1.0);
    const auto folded = foldOctaveErrors(frames);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) changed += folded[i].hz != frames[i].hz ? 1 : 0;
    // Only where the window holds as many frames of each side may a frame move.
    EXPECT_LE(changed, 1U) << leap;
    const auto notes = segmentNotesAccurately(folded);
    ASSERT_EQ(notes.size(), 2U) << leap;
    EXPECT_EQ(notes[0].pitchMidi, 60) << leap;
    EXPECT_EQ(notes[1].pitchMidi, static_cast<int>(60 + leap)) << leap;
  }
}

TEST(OctaveFold, AnOctaveBlipNoLongerCutsANote) {
  const auto frames = noteWithOffFrames(15, 4, 12.0);
  // Without this check the test would also pass if the segmenter ignored the four raised frames by
  // itself.
  EXPECT_GT(segmentNotesAccurately(frames).size(), 1U);  // what the fold is for
  const auto notes = segmentNotesAccurately(foldOctaveErrors(frames));
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].pitchMidi, 64);
}

TEST(OctaveFold, UnvoicedBadAndLoneFramesAreLeftAsTheyAre) {
  auto frames = noteWithOffFrames(15, 1, 12.0);
  frames[16].voiced = false;
  // This is four times the note's pitch, as frame 15 is already doubled. Frame 15 must still come
  // back to 64.1 with an unvoiced, a NaN and a gate frame right after it.
  frames[16].hz = 2 * frames[15].hz;  // unvoiced: never moved, never a neighbour
  frames[17].hz = std::numeric_limits<double>::quiet_NaN();
  frames[17].voiced = true;
  frames[18] = PitchFrame{.timestamp = frames[18].timestamp};  // a gate frame
  const auto folded = foldOctaveErrors(frames);
  EXPECT_NEAR(midiOf(folded[15]), 64.1, 1e-6);
  EXPECT_EQ(folded[16].hz, frames[16].hz);
  EXPECT_TRUE(std::isnan(folded[17].hz));
  EXPECT_EQ(folded[18], frames[18]);
  // Too few voiced neighbours to tell which octave is the note's.
  const auto lone = noteFrames([](double t) { return t < 0.03 ? 6400.0 : 7600.0; }, 0.048);
  // Two frames at MIDI 64 face two at 76, so neither pair is outvoted and all four must keep their
  // exact pitch.
  const auto kept = foldOctaveErrors(lone);
  for (std::size_t i = 0; i < lone.size(); ++i) EXPECT_EQ(kept[i].hz, lone[i].hz) << i;
  EXPECT_TRUE(foldOctaveErrors({}).empty());
}

}  // namespace
}  // namespace larkline
