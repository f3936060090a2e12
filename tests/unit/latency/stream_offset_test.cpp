#include "core/latency/stream_offset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace larkline {
namespace {

// A server whose snapshots hold the stream's position at the graph's last cycle but the time
// of the answer, as PipeWire's does: a snapshot at `stamp` puts the first sample late by the
// time since the last cycle.
struct CycleServer {
  std::int64_t cycleUs;
  std::int64_t phaseUs;  // when a cycle began, modulo cycleUs
  TimingSnapshot snapshot(std::int64_t trueFirst, std::int64_t stamp) const {
    const std::int64_t sinceCycle = ((stamp - phaseUs) % cycleUs + cycleUs) % cycleUs;
    return {trueFirst + sinceCycle, stamp};
  }
};

constexpr std::int64_t kPlayFirst = 5'266'700;
constexpr std::int64_t kCaptureFirst = 5'000'000;
constexpr std::int64_t kTrueOffset = kPlayFirst - kCaptureFirst;

TEST(StreamOffset, SnapshotsAnsweredTogetherGiveTheOffsetWhateverTheCycleTheyFallIn) {
  struct Case {
    const char* name;
    std::int64_t cycleUs;
    std::int64_t answerGapUs;  // between the two answers of a pair
  };
  for (const auto& c : {Case{"256 samples", 5'333, 20}, Case{"1024 samples", 21'333, 40},
                        Case{"2048 samples", 42'667, 300}, Case{"no cycle (PulseAudio)", 1, 30}}) {
    SCOPED_TRACE(c.name);
    const CycleServer server{c.cycleUs, 1'234};
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int64_t> jitter(0, 40'000);
    StreamOffset offset;
    for (int i = 0; i < 36; ++i) {
      // One request pair per chunk, asked as a chunk arrives: just after a cycle.
      const std::int64_t cycle = (6'000'000 + i * 128'000) / c.cycleUs;
      // Now and then the request comes late and a new cycle begins between the two answers.
      const std::int64_t t = 1'234 + cycle * c.cycleUs + (i % 5 == 0 ? c.cycleUs - 10 : 300);
      offset.observe(server.snapshot(kPlayFirst, t + c.answerGapUs), server.snapshot(kCaptureFirst, t));
      // Between the pairs, an automatic answer for the playback alone, at any phase.
      offset.observe(server.snapshot(kPlayFirst, t + 60'000 + jitter(random)),
                     server.snapshot(kCaptureFirst, t));
    }
    ASSERT_TRUE(offset.microseconds().has_value());
    // Off by at most the gap between the answers (a cycle that fell between them would put a
    // pair off by a whole cycle; the median leaves such pairs out).
    EXPECT_NEAR(static_cast<double>(*offset.microseconds()), static_cast<double>(kTrueOffset),
                static_cast<double>(c.answerGapUs) + 1.0);
    EXPECT_EQ(offset.pairs(), 36U);
  }
}

TEST(StreamOffset, SnapshotsTakenApartAreLeftOutAndARepeatedPairCountsOnce) {
  // One stream answered long after the other: such a pair says nothing about the offset.
  const CycleServer server{21'333, 0};
  StreamOffset offset;
  EXPECT_FALSE(offset.microseconds().has_value());
  offset.observe(server.snapshot(kPlayFirst, 7'015'000), server.snapshot(kCaptureFirst, 7'000'100));
  offset.observe(server.snapshot(kPlayFirst, 7'000'000),
                 server.snapshot(kCaptureFirst, 7'000'000 + kPairedSnapshotsUs + 1));
  EXPECT_FALSE(offset.microseconds().has_value());
  EXPECT_EQ(offset.pairs(), 0U);

  const auto play = server.snapshot(kPlayFirst, 8'000'050);
  const auto capture = server.snapshot(kCaptureFirst, 8'000'000);
  for (int i = 0; i < 5; ++i) offset.observe(play, capture);  // no new answer since
  EXPECT_EQ(offset.pairs(), 1U);
  EXPECT_NEAR(static_cast<double>(*offset.microseconds()), static_cast<double>(kTrueOffset), 51.0);

  offset.clear();
  EXPECT_FALSE(offset.microseconds().has_value());
  offset.observe(play, capture);  // after clear() the same pair is new again
  EXPECT_EQ(offset.pairs(), 1U);
}

}  // namespace
}  // namespace larkline
