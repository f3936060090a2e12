// Onsets from the level of the samples.
#include "core/notes/level_onset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/notes/level_envelope.h"

namespace larkline {
namespace {

// Digital silence up to the onset, then a 220 Hz sine. The phase runs from t = 0 and not from the
// onset, so an onset of 0.5013 s falls after 110.29 cycles and the tone starts partway through a
// cycle, while 0.3 s is exactly 66 cycles and starts at a zero crossing.
std::vector<float> toneFrom(double onsetSeconds, double seconds, double level) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / 16000;
    if (t >= onsetSeconds) out[n] = static_cast<float>(level * std::sin(2 * std::numbers::pi * 220 * t));
  }
  return out;
}

TEST(LevelOnset, FindsTheStartOfTheSoundWithinABlock) {
  struct Case {
    double onset;
    double level;
    double signalStart;
  };
  // The last case places the signal's first sample at 10 s: toneFrom counts from the start of the
  // signal, while the search limits and the returned onset are on the shifted time line.
  for (const Case c : {Case{0.3, 0.3, 0.0}, Case{0.5013, 0.01, 0.0}, Case{0.25, 0.5, 10.0}}) {
    const auto signal = toneFrom(c.onset, 1.0, c.level);
    // The first voiced frame anywhere from 30 ms before to 40 ms after the onset.
    for (const double lag : {-0.03, 0.0, 0.04}) {
      // With a lag of -0.03 the search ends 30 ms before the sound starts, and the onset must
      // still be found beyond that end.
      const auto onset = levelOnset(signal, c.signalStart, 16000, c.signalStart + c.onset - 0.08,
                                    c.signalStart + c.onset + lag);
      ASSERT_TRUE(onset.has_value()) << c.onset << " " << lag;
      // 4 ms is 64 samples at 16 kHz.
      EXPECT_NEAR(*onset, c.signalStart + c.onset, 0.004) << c.onset << " " << lag;
    }
  }
}

// The tone sounding from the first sample has no quiet stretch before it, and the silence has no
// rise. The later spans lie after the end of a one-second signal, before its start, or in an empty
// one; each must give an empty result and not a guess.
TEST(LevelOnset, NothingWithoutQuietBeforeTheNoteOrOutsideTheSignal) {
  const auto legato = toneFrom(0.0, 1.0, 0.3);
  EXPECT_FALSE(levelOnset(legato, 0, 16000, 0.42, 0.5).has_value());
  const auto silence = std::vector<float>(16000, 0.0F);
  EXPECT_FALSE(levelOnset(silence, 0, 16000, 0.42, 0.5).has_value());
  const auto tone = toneFrom(0.3, 1.0, 0.3);
  EXPECT_FALSE(levelOnset(tone, 0, 16000, 1.5, 1.6).has_value());
  EXPECT_FALSE(levelOnset(tone, 0, 16000, -0.5, -0.4).has_value());
  EXPECT_FALSE(levelOnset({}, 0, 16000, 0.2, 0.3).has_value());
}

TEST(LevelOnset, MovedOnsetsKeepNotesApartAndThePreviousNoteItsLength) {
  // The sound starts at 0.5 s; the pitch track's note there starts at 0.54 s.
  const auto signal = toneFrom(0.5, 1.5, 0.3);
  struct Case {
    const char* what;
    double previousStart, previousEnd;
    double start;
    double expectedStart, expectedPreviousEnd;
  };
  // The 80 ms note shows the limit in numbers: 0.46 + 0.06 = 0.52 s is the earliest the next note
  // may start, which is already past the attack at 0.5 s, so nothing moves. The last three cases
  // differ in the gap before the note: from 0.3 s there is a break and the onset may move later,
  // while with no gap at 0.46 s it may not.
  const Case cases[] = {
      {"the previous note reached past the attack and now ends at it", 0.2, 0.54, 0.54, 0.5, 0.5},
      {"a previous note that ended before keeps its end", 0.2, 0.45, 0.54, 0.5, 0.45},
      {"a previous note 80 ms long keeps 60 ms, so the attack is not searched", 0.46, 0.54, 0.54, 0.54, 0.54},
      // After a break the detector may voice a frame whose window only reaches into the sound.
      {"a note after a break voiced 40 ms ahead of its sound starts at the sound", 0.1, 0.3, 0.46, 0.5, 0.3},
      {"and voiced 60 ms ahead", 0.1, 0.3, 0.44, 0.5, 0.3},
      {"a legato note is not moved later", 0.2, 0.46, 0.46, 0.46, 0.46},
  };
  for (const Case& c : cases) {
    std::vector<NoteSegment> notes{
        {.startTime = c.previousStart, .endTime = c.previousEnd, .duration = c.previousEnd - c.previousStart},
        {.startTime = c.start, .endTime = 1.2, .duration = 1.2 - c.start}};
    // Only the samples are given, so the expected times also rest on the signal's default start of
    // 0 s and default rate of 16 kHz.
    moveOnsetsToLevelOnsets(notes, {.samples = signal});
    EXPECT_NEAR(notes[1].startTime, c.expectedStart, 0.004) << c.what;
    EXPECT_NEAR(notes[0].endTime, c.expectedPreviousEnd, 1e-9) << c.what;
    EXPECT_LE(notes[0].endTime, notes[1].startTime) << c.what;
    // Moving a start or an end has to update that note's duration too.
    for (const NoteSegment& n : notes) EXPECT_NEAR(n.duration, n.endTime - n.startTime, 1e-9) << c.what;
  }
}

TEST(LevelEnvelope, MeanSquaresMatchTheSamplesOnBlockBoundariesAndCloseToThemElsewhere) {
  // A rising tone, so that every block differs from its neighbours.
  std::vector<float> samples(16000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const double t = static_cast<double>(n) / 16000;
    samples[n] = static_cast<float>(t * std::sin(2 * std::numbers::pi * 220 * t));
  }
  LevelEnvelope envelope;
  // In uneven pieces, as chunks of any length would come.
  envelope.append(std::span<const float>(samples).first(1000));
  // The first piece need not end on a block boundary, so its leftover samples must be carried into
  // this call; otherwise the block count below would fall short.
  envelope.append(std::span<const float>(samples).subspan(1000));
  ASSERT_EQ(envelope.blocks().size(), samples.size() / LevelEnvelope::kBlockLength);
  const NoteSignal fromSamples{.samples = samples};
  const NoteSignal fromBlocks = envelope.signal(0.0);
  ASSERT_EQ(signalLength(fromBlocks), signalLength(fromSamples));
  struct Case {
    std::ptrdiff_t first;
    std::ptrdiff_t count;
    double relativeTolerance;
  };
  // Starts of 100 and 8017 cut through blocks, hence the wide tolerances. The last two spans run
  // 64 samples past the end and 100 samples before the start, where both kinds of signal must
  // treat the outside alike.
  for (const Case c :
       {Case{0, 64, 1e-6}, Case{640, 512, 1e-6}, Case{64 * 200, 256, 1e-6}, Case{100, 512, 0.1},
        Case{8000 + 17, 128, 0.15}, Case{15936, 128, 1e-6}, Case{-100, 164, 1e-6}}) {
    const double exact = signalMeanSquare(fromSamples, c.first, c.count);
    // The tolerance is relative, so an exact value of zero would leave none.
    ASSERT_GT(exact, 0) << c.first;
    EXPECT_NEAR(signalMeanSquare(fromBlocks, c.first, c.count), exact, exact * c.relativeTolerance)
        << c.first << " " << c.count;
  }
  // A span wholly outside the signal, or an envelope that was never fed, gives exactly zero.
  EXPECT_EQ(signalMeanSquare(fromBlocks, 16000, 64), 0.0);
  EXPECT_EQ(signalMeanSquare(LevelEnvelope().signal(0.0), 0, 64), 0.0);
}

TEST(LevelEnvelope, OnsetsFromTheBlocksLieWithinABlockOfThoseFromTheSamples) {
  for (const double onset : {0.3, 0.5013, 0.6571}) {
    const auto samples = toneFrom(onset, 1.0, 0.2);
    LevelEnvelope envelope;
    envelope.append(samples);
    for (const double lag : {-0.03, 0.0, 0.04}) {
      const auto fromSamples = levelOnset(NoteSignal{.samples = samples}, onset - 0.08, onset + lag);
      const auto fromBlocks = levelOnset(envelope.signal(0.0), onset - 0.08, onset + lag);
      ASSERT_TRUE(fromSamples.has_value() && fromBlocks.has_value()) << onset << " " << lag;
      // Slightly over 4 ms, so that a difference of exactly 64 samples is not failed by
      // floating-point rounding.
      EXPECT_NEAR(*fromBlocks, *fromSamples, 0.0041) << onset << " " << lag;
      EXPECT_NEAR(*fromBlocks, onset, 0.0041) << onset << " " << lag;
    }
  }
}

}  // namespace
}  // namespace larkline
