/*
 * Checks how a take is kept: frames end up sorted by timestamp, sample chunks are placed by their
 * start time, and both stop at kMaxSeconds. Each test fills an empty TakeStore through its append
 * calls and reads the result back through the accessors. The frame helpers vary only time and
 * pitch, so order can be compared as a plain list of times.
 */
#include "core/timeline/take_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/signal/signal_contract.h"

namespace larkline {
namespace {

PitchFrame frameAt(double time, double hz = 220) {
  return PitchFrame{.hz = hz, .confidence = 0.9, .voiced = true, .timestamp = time};
}

std::vector<double> timesOf(std::span<const PitchFrame> frames) {
  std::vector<double> times;
  for (const PitchFrame& f : frames) times.push_back(f.timestamp);
  return times;
}

TEST(TakeStore, KeepsFramesInTimeOrderWhenABatchArrivesLate) {
  TakeStore take;
  // Gate frames of a quiet chunk may be kept before the answer for the chunk ahead of it.
  const std::vector<PitchFrame> gate{frameAt(0.3, 0), frameAt(0.316, 0)};
  // The last frame ties with the first gate frame at 0.3; only the pitch, 230 against 0, tells the
  // two apart.
  const std::vector<PitchFrame> late{frameAt(0.1), frameAt(0.116), frameAt(0.3, 230)};
  take.appendFrames(gate);
  take.appendFrames(late);
  EXPECT_EQ(timesOf(take.frames()), (std::vector<double>{0.1, 0.116, 0.3, 0.3, 0.316}));
  // Equal times keep their arrival order.
  EXPECT_EQ(take.frames()[2].hz, 0);
  EXPECT_EQ(take.frames()[3].hz, 230);
  EXPECT_FALSE(take.truncated());

  take.clear();
  EXPECT_TRUE(take.frames().empty());
  EXPECT_EQ(take.seconds(), 0);
}

TEST(TakeStore, KeepsTheLevelOfEveryChunkWithGapsAsSilence) {
  TakeStore take;
  const std::vector<float> loud(kChunkLength, 0.5F);
  take.appendSamples(loud, 0.0);
  // A chunk that was already kept (same start) is not kept twice.
  take.appendSamples(loud, 0.0);
  // One chunk missing: its time is silence.
  take.appendSamples(loud, 2.0 * kChunkLength / kSampleRateHz);
  // Length runs to the end of the latest chunk, so the gap counts: a start of two chunks plus one
  // makes three.
  EXPECT_DOUBLE_EQ(take.seconds(), 3.0 * kChunkLength / kSampleRateHz);
  const NoteSignal level = take.levelSignal();
  ASSERT_EQ(signalLength(level), 3 * static_cast<std::ptrdiff_t>(kChunkLength));
  // A constant 0.5 has a mean square of 0.5 * 0.5 = 0.25; adding the repeated chunk on top would
  // give 1.0.
  EXPECT_FLOAT_EQ(signalMeanSquare(level, 0, kChunkLength), 0.25F);
  EXPECT_EQ(signalMeanSquare(level, kChunkLength, kChunkLength), 0.0);
  EXPECT_FLOAT_EQ(signalMeanSquare(level, 2 * kChunkLength, kChunkLength), 0.25F);
}

TEST(TakeStore, KeepsTheFirstHourAndSaysThatTheTakeWasLonger) {
  TakeStore take;
  // A chunk starting here ends exactly at the limit and still fits whole.
  const double last = TakeStore::kMaxSeconds - kChunkLength / kSampleRateHz;
  take.appendSamples(std::vector<float>(kChunkLength, 0.1F), last);
  take.appendFrames(std::vector<PitchFrame>{frameAt(TakeStore::kMaxSeconds - 0.01)});
  EXPECT_FALSE(take.truncated());
  EXPECT_DOUBLE_EQ(take.seconds(), TakeStore::kMaxSeconds);

  // Starting at the limit, none of this chunk fits: the flag is set and the length stays.
  take.appendSamples(std::vector<float>(kChunkLength, 0.1F), TakeStore::kMaxSeconds);
  EXPECT_TRUE(take.truncated());
  EXPECT_DOUBLE_EQ(take.seconds(), TakeStore::kMaxSeconds);
  take.appendFrames(std::vector<PitchFrame>{frameAt(TakeStore::kMaxSeconds + 0.01)});
  EXPECT_EQ(take.frames().size(), 1U);

  take.clear();
  EXPECT_FALSE(take.truncated());
}

TEST(TakeStore, AFrameBeyondTheHourAloneMarksTheTakeTruncated) {
  TakeStore take;
  // No samples are appended, so the flag can only come from the frames; the batch is split, not
  // refused whole.
  take.appendFrames(std::vector<PitchFrame>{frameAt(1.0), frameAt(TakeStore::kMaxSeconds + 1)});
  EXPECT_TRUE(take.truncated());
  EXPECT_EQ(timesOf(take.frames()), (std::vector<double>{1.0}));
}

}  // namespace
}  // namespace larkline
