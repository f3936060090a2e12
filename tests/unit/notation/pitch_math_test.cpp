/*
 * Checks the conversions between frequency and MIDI number, the rounding to a note, and the split
 * of a note number into octave and pitch class. Negative note numbers are covered because C++
 * integer division and remainder truncate towards zero.
 */
#include "core/notation/pitch_math.h"

#include <gtest/gtest.h>

namespace larkline {
namespace {

TEST(PitchMath, A4IsMidi69At440Hz) {
  EXPECT_DOUBLE_EQ(hzToMidi(440.0), 69.0);
  EXPECT_DOUBLE_EQ(midiToHz(69.0), 440.0);
  EXPECT_DOUBLE_EQ(hzToMidi(880.0), 81.0);
  EXPECT_DOUBLE_EQ(midiToHz(57.0), 220.0);
  EXPECT_NEAR(hzToMidi(46.875), 30.23, 0.005);   // detector's lower limit
  EXPECT_NEAR(hzToMidi(2093.75), 96.01, 0.005);  // detector's upper limit
}

TEST(PitchMath, RoundHalfUpRoundsExactHalvesTowardsPlusInfinity) {
  EXPECT_EQ(roundHalfUp(69.5), 70);
  EXPECT_EQ(roundHalfUp(69.49999999999999), 69);
  EXPECT_EQ(roundHalfUp(0.49999999999999994), 0);  // floor(x + 0.5) would give 1
  EXPECT_EQ(roundHalfUp(-0.5), 0);
  EXPECT_EQ(roundHalfUp(-1.5), -1);
  EXPECT_EQ(roundHalfUp(-1.6), -2);
  EXPECT_EQ(roundHalfUp(68.6), 69);
}

TEST(PitchMath, OctaveFollowsMidi60IsC4WithFloorDivision) {
  EXPECT_EQ(octaveOf(60), 4);
  EXPECT_EQ(octaveOf(59), 3);
  EXPECT_EQ(octaveOf(12), 0);
  EXPECT_EQ(octaveOf(11), -1);
  EXPECT_EQ(octaveOf(0), -1);
  // floor(-1 / 12) is -1, and less 1 that is -2; truncating division would give 0 - 1 = -1, the
  // octave of note 0.
  EXPECT_EQ(octaveOf(-1), -2);
  EXPECT_EQ(octaveOf(-12), -2);
  EXPECT_EQ(octaveOf(-13), -3);
}

TEST(PitchMath, PitchClassAndBlackKeysAlsoForNegativeNumbers) {
  EXPECT_EQ(pitchClassOf(69), 9);
  EXPECT_EQ(pitchClassOf(0), 0);
  EXPECT_EQ(pitchClassOf(-1), 11);
  EXPECT_EQ(pitchClassOf(-12), 0);
  EXPECT_EQ(pitchClassOf(-13), 11);
  EXPECT_EQ(pitchClassOf(-2), 10);
  EXPECT_TRUE(isBlackKey(-2));   // pitch class 10
  EXPECT_FALSE(isBlackKey(-1));  // pitch class 11
  const bool black[12] = {false, true, false, true, false, false, true, false, true, false, true, false};
  for (int pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(isBlackKey(60 + pc), black[pc]) << pc;
    // pc - 24 runs from -24 to -13, so the same table has to hold two octaves below zero.
    EXPECT_EQ(isBlackKey(pc - 24), black[pc]) << pc;
  }
}

}  // namespace
}  // namespace larkline
