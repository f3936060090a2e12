/*
 * Checks how segmentNotes groups pitch frames into notes. A table lists MIDI numbers, which
 * framesOf turns into frames, and expected notes as frame indices, which noteOf turns into
 * segments. Both take their times from frameTime, so the results can be compared without a
 * tolerance. Separate tests cover the exact split threshold, holes in the timestamps, the voiced
 * flag and the caller's options.
 */
#include "core/export/note_segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/notation/pitch_math.h"
#include "export_test_support.h"

namespace larkline {
namespace {

using test::frameTime;
using test::hzGivingMidiExactly;
using test::unvoicedFrame;
using test::voicedFrame;

constexpr std::optional<double> kUnvoiced = std::nullopt;

// Frames 16 ms apart: a MIDI number for a voiced frame (its hz gives exactly that number
// back through hzToMidi, so medians compare exactly), kUnvoiced for a gate frame.
std::vector<PitchFrame> framesOf(const std::vector<std::optional<double>>& midis) {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < midis.size(); ++i) {
    if (!midis[i]) {
      // The index still moves on, so an unvoiced frame takes up its 16 ms like any other.
      frames.push_back(unvoicedFrame(frameTime(i)));
      continue;
    }
    const std::optional<double> hz = hzGivingMidiExactly(*midis[i]);
    // A fatal ASSERT cannot be used in a function that returns a value, so a miss is recorded and
    // the frame gets hz 0 to let the loop go on.
    EXPECT_TRUE(hz.has_value()) << "no frequency gives MIDI " << *midis[i];
    frames.push_back(voicedFrame(frameTime(i), hz.value_or(0)));
  }
  return frames;
}

// Both indices are inclusive, and pitchMidi is pitchMidiFloat rounded to a whole number, with
// halves going up.
struct ExpectedNote {
  std::size_t firstFrame;
  std::size_t lastFrame;
  double pitchMidiFloat;
  int pitchMidi;
};

// A note ends at the timestamp of its last frame, not one frame later, so frames 0 to 4 last 64 ms
// rather than 80. The duration is subtracted from the same two doubles, which keeps exact
// comparison possible.
NoteSegment noteOf(const ExpectedNote& e) {
  const double start = frameTime(e.firstFrame);
  const double end = frameTime(e.lastFrame);
  return NoteSegment{.startTime = start,
                     .endTime = end,
                     .pitchMidi = e.pitchMidi,
                     .pitchMidiFloat = e.pitchMidiFloat,
                     .pitchHz = midiToHz(e.pitchMidiFloat),
                     .duration = end - start};
}

// Text for failure messages. to_string prints six decimals, so two notes that differ in their last
// bits can look alike here.
std::string describe(const NoteSegment& n) {
  return "{start " + std::to_string(n.startTime) + ", end " + std::to_string(n.endTime) + ", midi " +
         std::to_string(n.pitchMidi) + ", float " + std::to_string(n.pitchMidiFloat) + "}";
}

struct SegmentationCase {
  const char* name;
  std::vector<std::optional<double>> midis;
  std::vector<ExpectedNote> notes;
};

TEST(SegmentNotes, FollowsThePartsAlgorithmWithDefaultOptions) {
  // The pitch is the element at index count / 2 of the sorted values. For six values from 60.1 to
  // 60.6 that is index 3, so 60.4; for five it is the true middle. Only the gap between
  // neighbouring frames can split a run, and each resulting run is then held against the minimum
  // length, so a split can leave a piece that disappears.
  const std::vector<SegmentationCase> cases = {
      {"empty history", {}, {}},
      {"only unvoiced frames", {kUnvoiced, kUnvoiced, kUnvoiced}, {}},
      {"a glide in steps of at most 0.7 is one note with the middle value",
       {69.0, 69.3, 69.9, 70.6, 71.3},
       {{0, 4, 69.9, 70}}},
      {"the split compares neighbours, not the note's pitch",
       {60.0, 60.7, 61.4, 62.1, 62.8},
       {{0, 4, 61.4, 61}}},
      {"a step of 0.81 splits the note",
       {60.0, 60.0, 60.0, 60.0, 60.0, 60.81, 60.81, 60.81, 60.81, 60.81},
       {{0, 4, 60.0, 60}, {5, 9, 60.81, 61}}},
      {"a step of 0.79 does not split (upper middle of 5 x 60 and 5 x 60.79)",
       {60.0, 60.0, 60.0, 60.0, 60.0, 60.79, 60.79, 60.79, 60.79, 60.79},
       {{0, 9, 60.79, 61}}},
      {"a downward step of 0.81 splits too",
       {62.0, 62.0, 62.0, 62.0, 62.0, 61.19, 61.19, 61.19, 61.19, 61.19},
       {{0, 4, 62.0, 62}, {5, 9, 61.19, 61}}},
      {"four frames (48 ms) give no note", {64.0, 64.0, 64.0, 64.0}, {}},
      {"five frames (64 ms) give one", {64.0, 64.0, 64.0, 64.0, 64.0}, {{0, 4, 64.0, 64}}},
      {"an even count takes the upper middle value",
       {60.6, 60.1, 60.4, 60.2, 60.5, 60.3},
       {{0, 5, 60.4, 60}}},
      {"pitchMidiFloat 60.5 rounds up to 61", {60.5, 60.5, 60.5, 60.5, 60.5}, {{0, 4, 60.5, 61}}},
      {"a run reaching the end is closed at the last frame",
       {kUnvoiced, kUnvoiced, 65.0, 65.0, 65.0, 65.0, 65.0},
       {{2, 6, 65.0, 65}}},
      {"a single unvoiced frame ends a note",
       {62.0, 62.0, 62.0, 62.0, 62.0, kUnvoiced, 62.0, 62.0, 62.0, 62.0, 62.0},
       {{0, 4, 62.0, 62}, {6, 10, 62.0, 62}}},
      {"short runs between notes are dropped",
       {62.0, 62.0, 62.0, 62.0, 62.0, kUnvoiced, 64.0, 64.0, 64.0, kUnvoiced, 66.0, 66.0, 66.0, 66.0, 66.0,
        66.0},
       {{0, 4, 62.0, 62}, {10, 15, 66.0, 66}}},
      {"a split after a short run drops only the short run",
       {60.0, 60.0, 62.0, 62.0, 62.0, 62.0, 62.0},
       {{2, 6, 62.0, 62}}},
      {"a split just before the end leaves a run too short to keep",
       {60.0, 60.0, 60.0, 60.0, 60.0, 61.0},
       {{0, 4, 60.0, 60}}},
  };
  for (const SegmentationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<NoteSegment> got = segmentNotes(framesOf(c.midis));
    // A fatal check, because the loop below indexes both lists by the size of the first.
    ASSERT_EQ(got.size(), c.notes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const NoteSegment want = noteOf(c.notes[i]);
      EXPECT_EQ(got[i], want) << "note " << i << ": got " << describe(got[i]) << ", want " << describe(want);
    }
  }
}

// hzToMidi returns 69 plus a product, so its results are multiples of 2^-50 (2^-46 near
// 69), while the double nearest 0.8 is an odd multiple of 2^-52: no two frames can be
// exactly 0.8 apart. The boundary is tested with the two representable steps on either side
// of it, and the strict comparison itself with an exact step of an octave.
TEST(SegmentNotes, SplitsOnlyOnAStepStrictlyAboveTheThreshold) {
  // The largest MIDI number t with t - 69 <= 0.8 (the subtraction is exact near 69).
  double atMost = 69.8;
  while (atMost - 69.0 > 0.8) atMost = std::nextafter(atMost, 0.0);
  while (std::nextafter(atMost, 100.0) - 69.0 <= 0.8) atMost = std::nextafter(atMost, 100.0);
  // The very next double after atMost, so no representable value lies between the two steps.
  const double above = std::nextafter(atMost, 100.0);
  ASSERT_LE(atMost - 69.0, 0.8);
  ASSERT_GT(above - 69.0, 0.8);

  const std::optional<double> hzAtMost = hzGivingMidiExactly(atMost);
  const std::optional<double> hzAbove = hzGivingMidiExactly(above);
  ASSERT_TRUE(hzAtMost && hzAbove);
  ASSERT_EQ(hzToMidi(440.0), 69.0);

  // Two halves of five frames, 64 ms each. Either half is long enough to stand alone, so the
  // number of notes shows directly whether the step split the run.
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < 5; ++i) frames.push_back(voicedFrame(frameTime(i), 440.0));
  for (std::size_t i = 5; i < 10; ++i) frames.push_back(voicedFrame(frameTime(i), *hzAtMost));
  EXPECT_EQ(segmentNotes(frames).size(), 1U) << "a step of " << atMost - 69.0;

  // Only the frequencies of the second half change, so timing cannot explain a different count.
  for (std::size_t i = 5; i < 10; ++i) frames[i].hz = *hzAbove;
  EXPECT_EQ(segmentNotes(frames).size(), 2U) << "a step of " << above - 69.0;

  // An octave is exactly 12 semitones: hzToMidi(440) = 69 and hzToMidi(880) = 81.
  for (std::size_t i = 5; i < 10; ++i) frames[i].hz = 880.0;
  ASSERT_EQ(hzToMidi(880.0), 81.0);
  // The step equals the threshold of 12.0 and does not split. Lowering the threshold by one
  // representable value makes the same step larger than it, and the run splits.
  EXPECT_EQ(segmentNotes(frames, {.splitSemitoneThreshold = 12.0}).size(), 1U);
  EXPECT_EQ(segmentNotes(frames, {.splitSemitoneThreshold = std::nextafter(12.0, 0.0)}).size(), 2U);
}

TEST(SegmentNotes, AGapInTheTimestampsDoesNotEndANote) {
  // Chunks that were not analysed leave a hole in the input clock, not an unvoiced frame.
  const std::vector<PitchFrame> frames = {voicedFrame(0.008, 440), voicedFrame(0.024, 440),
                                          voicedFrame(2.008, 440), voicedFrame(2.024, 440)};
  const std::vector<NoteSegment> notes = segmentNotes(frames);
  // At the usual spacing four frames span 48 ms and would be dropped. Here the length is the last
  // timestamp minus the first, 2.016 s, so the note is kept with the hole inside it.
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].startTime, 0.008);
  EXPECT_EQ(notes[0].endTime, 2.024);
  EXPECT_EQ(notes[0].duration, 2.024 - 0.008);
  EXPECT_EQ(notes[0].pitchMidi, 69);
  EXPECT_EQ(notes[0].pitchHz, 440.0);
}

TEST(SegmentNotes, AnUnvoicedFrameEndsANoteWhateverItsFrequency) {
  std::vector<PitchFrame> frames;
  // Eleven frames leave five on either side of frame 5, so both parts reach 64 ms. Were the
  // frequency consulted instead of the flag, the result would be one note.
  for (std::size_t i = 0; i < 11; ++i) frames.push_back(voicedFrame(frameTime(i), 440));
  frames[5].voiced = false;  // keeps hz 440
  EXPECT_EQ(segmentNotes(frames).size(), 2U);
}

TEST(SegmentNotes, TakesTheCallersOptions) {
  const std::vector<PitchFrame> single = {voicedFrame(1.0, 440)};
  EXPECT_TRUE(segmentNotes(single).empty());
  // One frame has a duration of 0, which still passes a minimum of 0: a note is dropped when it is
  // shorter than the minimum, not when it equals it.
  const std::vector<NoteSegment> notes = segmentNotes(single, {.minNoteDuration = 0});
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_EQ(notes[0].duration, 0.0);
  EXPECT_EQ(notes[0].startTime, 1.0);
  EXPECT_EQ(notes[0].endTime, 1.0);

  // Three frames span 32 ms: kept at a minimum of 0.03 s, dropped at the default.
  const std::vector<PitchFrame> three = {voicedFrame(frameTime(0), 440), voicedFrame(frameTime(1), 440),
                                         voicedFrame(frameTime(2), 440)};
  EXPECT_TRUE(segmentNotes(three).empty());
  EXPECT_EQ(segmentNotes(three, {.minNoteDuration = 0.03}).size(), 1U);
}

}  // namespace
}  // namespace larkline
