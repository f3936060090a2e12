// The accurate segmenter on synthetic pitch tracks.
#include "core/notes/accurate_segmentation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "synthetic_note.h"

namespace larkline {
namespace {

using testing::noteFrames;

TEST(AccurateSegmentation, VibratoScoopsAndShortDropOutsStayInOneNote) {
  struct Case {
    const char* what;
    double vibratoHz;
    double vibratoCents;
    double scoopCents;  // over 150 ms
    int dropOutFrames;  // unvoiced frames in the middle
  };
  const Case cases[] = {{"steady", 0, 0, 0, 0},
                        {"5 Hz vibrato of 100 cents", 5, 100, 0, 0},
                        {"7 Hz vibrato of 60 cents", 7, 60, 0, 0},
                        {"scoop of 150 cents", 0, 0, -150, 0},
                        {"scoop into vibrato", 6, 50, -120, 0},
                        {"drop-out of 2 frames", 5.5, 40, 0, 2}};
  for (const Case& c : cases) {
    auto frames = noteFrames(
        [&](double t) {
          const double scoop = t < 0.15 ? c.scoopCents * (1 - t / 0.15) : 0.0;
          return 6400 + scoop + c.vibratoCents * std::sin(2 * std::numbers::pi * c.vibratoHz * t);
        },
        1.0);
    for (int i = 0; i < c.dropOutFrames; ++i) frames[30 + static_cast<std::size_t>(i)].voiced = false;
    const auto notes = segmentNotesAccurately(frames);
    ASSERT_EQ(notes.size(), 1U) << c.what;
    EXPECT_EQ(notes[0].pitchMidi, 64) << c.what;
    EXPECT_NEAR(notes[0].startTime, 1.0 - 0.008, 1e-9) << c.what;
  }
}

TEST(AccurateSegmentation, LevelFramesAtTheBottomOfAScoopDoNotStartANote) {
  // The detector can hold a scoop's first pitch for a frame or two before following the glide.
  for (const int flatFrames : {1, 2}) {
    const double flat = flatFrames * testing::kFrameSeconds;
    const auto frames = noteFrames(
        [&](double t) {
          if (t < flat) return 6200.0;
          return t < flat + 0.2 ? 6200.0 + 200.0 * (t - flat) / 0.2 : 6400.0;
        },
        0.7);
    const auto notes = segmentNotesAccurately(frames);
    ASSERT_EQ(notes.size(), 1U) << flatFrames;
    EXPECT_EQ(notes[0].pitchMidi, 64) << flatFrames;
  }
}

TEST(AccurateSegmentation, AGlideFromAPitchTheDetectorHeldForAFewFramesIsTheNextNotesScoop) {
  // Frames centred just before a scoop's onset already hear its first pitch, so the track of a
  // scoop can begin with a short level stretch: that is no note. A pitch held for a note's
  // length (60 ms), or frames that waver without approaching the next pitch, are.
  struct Case {
    const char* what;
    double fromCents;    // the pitch before the glide, in cents from the note (6400)
    double heldSeconds;  // how long that pitch lasts from the first frame
    double glideSeconds;
    double waverCents;  // alternating frame to frame over the held part
    std::vector<int> midis;
  };
  const Case cases[] = {
      {"150 cents down over 150 ms, held 3 frames", 150, 0.040, 0.15, 0, {64}},
      {"120 cents up over 150 ms, held 3 frames", -120, 0.040, 0.15, 0, {64}},
      {"200 cents down over 200 ms, held 3 frames", 200, 0.040, 0.2, 0, {64}},
      {"120 cents down over 200 ms, held 2 frames", 120, 0.024, 0.2, 0, {64}},
      {"held 100 ms: a note, then a glide into the next", 200, 0.1, 0.15, 0, {66, 64}},
      {"wavering 160 ms without approaching, then a step", -150, 0.16, 0.0, 25, {63, 64}},
  };
  for (const Case& c : cases) {
    const auto frames = noteFrames(
        [&](double t) {
          if (t < c.heldSeconds) {
            const bool odd = static_cast<int>(std::lround(t / testing::kFrameSeconds)) % 2 == 1;
            return 6400 + c.fromCents + (odd ? c.waverCents : -c.waverCents);
          }
          const double into = t - c.heldSeconds;
          return into < c.glideSeconds ? 6400 + c.fromCents * (1 - into / c.glideSeconds) : 6400.0;
        },
        0.7);
    const auto notes = segmentNotesAccurately(frames);
    ASSERT_EQ(notes.size(), c.midis.size()) << c.what;
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(notes[i].pitchMidi, c.midis[i]) << c.what;
    EXPECT_NEAR(notes[0].startTime, 1.0 - 0.008, 1e-9) << c.what;
  }
}

TEST(AccurateSegmentation, StepsSplitAtTheirMiddleAndShortNotesAreDropped) {
  // Legato steps every 0.3 s from MIDI 60: +1, +5, -12, +2 semitones.
  const int midis[] = {60, 61, 66, 54, 56};
  const auto frames =
      noteFrames([&](double t) { return 100.0 * midis[std::min(4, static_cast<int>(t / 0.3))]; }, 1.49);
  const auto notes = segmentNotesAccurately(frames);
  ASSERT_EQ(notes.size(), 5U);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(notes[i].pitchMidi, midis[i]);
    EXPECT_NEAR(notes[i].startTime, 1.0 + 0.3 * static_cast<double>(i), 0.025) << i;  // the frame grid
  }
  // A 48 ms blip between two silences is not a note; no voiced frame gives no notes.
  const auto blip = noteFrames([](double) { return 6000.0; }, 0.048);
  EXPECT_TRUE(segmentNotesAccurately(blip).empty());
  std::vector<PitchFrame> silent(50);
  for (std::size_t i = 0; i < silent.size(); ++i) silent[i].timestamp = 0.016 * static_cast<double>(i);
  EXPECT_TRUE(segmentNotesAccurately(silent).empty());
  EXPECT_TRUE(segmentNotesAccurately({}).empty());
}

}  // namespace
}  // namespace larkline
