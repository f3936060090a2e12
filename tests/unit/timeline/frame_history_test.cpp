#include "core/timeline/frame_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/state/watch.h"
#include "timeline_fixture.h"

namespace larkline {
namespace {

using testing::framesFrom;
using testing::TimelineFixture;

constexpr double kTolerance = 1e-9;

class FrameHistoryTest : public ::testing::Test, protected TimelineFixture {};

TEST_F(FrameHistoryTest, DisplayClockRunsOnFromTheNewestFrameForAtMostTheCap) {
  EXPECT_EQ(history.displayTime(), 0);  // no frame yet
  history.appendFrames(framesFrom(10.0 - 7 * kFramePeriod, 8));
  EXPECT_NEAR(history.displayTime(), 10.0, kTolerance);
  clock.advance(0.1);
  EXPECT_NEAR(history.displayTime(), 10.1, kTolerance);
  clock.advance(0.06);
  EXPECT_NEAR(history.displayTime(), 10.16, kTolerance);
  clock.advance(5);
  EXPECT_NEAR(history.displayTime(), 10.16, kTolerance);

  history.appendFrames(framesFrom(10.2, 8));  // re-anchored at the newest frame
  EXPECT_NEAR(history.displayTime(), 10.2 + 7 * kFramePeriod, kTolerance);
}

TEST_F(FrameHistoryTest, AnEmptyBatchChangesNothingNotEvenTheClock) {
  history.appendFrames(framesFrom(10.0, 1));
  const SharedList<PitchFrame> before = state.frames.peek();
  int notifications = 0;
  const Watch w = watchChanges([&] { return state.frames.get(); }, [&](const auto&) { ++notifications; });
  clock.advance(0.1);
  history.appendFrames({});
  clock.advance(0.1);
  EXPECT_NEAR(history.displayTime(), 10.16, kTolerance);  // still running towards the cap
  EXPECT_EQ(state.frames.peek(), before);
  EXPECT_EQ(notifications, 0);
}

TEST_F(FrameHistoryTest, FreezeHoldsTheDisplayTimeWhileAppendsContinue) {
  history.appendFrames(framesFrom(10.0, 1));
  clock.advance(0.0625);
  history.freezeClock();
  EXPECT_EQ(history.displayTime(), 10.0625);

  clock.advance(0.125);
  history.appendFrames(framesFrom(10.125, 1));
  clock.advance(0.0625);
  history.freezeClock();  // a second freeze keeps the first captured value
  EXPECT_EQ(history.displayTime(), 10.0625);
  EXPECT_EQ(history.liveDisplayTime(), 10.1875);  // the live clock keeps moving

  history.unfreezeClock();  // resumes from the captured value, not the newest frame
  EXPECT_EQ(history.displayTime(), 10.0625);
  clock.advance(0.0625);
  EXPECT_EQ(history.displayTime(), 10.125);
  clock.advance(1);
  EXPECT_NEAR(history.displayTime(), 10.0625 + 0.16, kTolerance);

  history.appendFrames(framesFrom(11.0, 1));  // the next append jumps to the newest frame
  EXPECT_EQ(history.displayTime(), 11.0);
}

TEST_F(FrameHistoryTest, FreezeBeforeAnyFrameAndUnfreezeWithoutFreezeDoNothing) {
  history.freezeClock();
  EXPECT_FALSE(history.frozen());
  EXPECT_EQ(history.displayTime(), 0);
  EXPECT_EQ(state.lastVoicedFrame.peek(), std::nullopt);

  history.appendFrames(framesFrom(10.0, 1));  // not frozen: the clock runs
  clock.advance(1);
  history.unfreezeClock();  // must not re-anchor the running clock
  EXPECT_NEAR(history.displayTime(), 10.16, kTolerance);
}

TEST_F(FrameHistoryTest, ClearHistoryWhileFrozenLeavesTheClockIdleAndUnfrozen) {
  history.appendFrames(framesFrom(10.0, 8, true, 220));
  history.freezeClock();
  history.clearHistory();
  EXPECT_FALSE(history.frozen());
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(history.displayTime(), 0);
  EXPECT_EQ(history.lastFrameWallTime(), 0);
  EXPECT_EQ(state.lastVoicedFrame.peek(), std::nullopt);
  history.freezeClock();  // idle again: nothing to freeze
  EXPECT_FALSE(history.frozen());
}

TEST_F(FrameHistoryTest, KeepsOnlyTheNewestMaxFramesFrames) {
  const struct {
    int stored;
    int batch;
  } cases[] = {{2813, 8}, {2810, 8}, {0, 3000}, {2000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.stored << " stored + " << c.batch);
    history.clearHistory();
    const std::vector<PitchFrame> all = framesFrom(0, c.stored + c.batch);
    if (c.stored > 0) history.appendFrames(std::span(all).first(static_cast<std::size_t>(c.stored)));
    history.appendFrames(std::span(all).subspan(static_cast<std::size_t>(c.stored)));
    const std::size_t kept = std::min<std::size_t>(all.size(), timeline::maxFrames);
    ASSERT_EQ(frames().size(), kept);
    EXPECT_TRUE(std::equal(frames().begin(), frames().end(), all.end() - static_cast<std::ptrdiff_t>(kept)));
  }
}

TEST_F(FrameHistoryTest, AnOlderBatchIsMergedInTimeOrderKeepingArrivalOrderOnTies) {
  // A gated chunk's eight frames went in first; the detector's result for the earlier chunk
  // arrives afterwards. hz tags each frame with its batch.
  const double chunk = 8 * kFramePeriod;
  history.appendFrames(framesFrom(1.0 + chunk, 8, false, 1));
  std::vector<PitchFrame> late = framesFrom(1.0, 8, true, 2);
  late.push_back({2, 0.9, true, 1.0 + chunk});  // ties with the first gated frame
  history.appendFrames(late);

  ASSERT_EQ(frames().size(), 17u);
  EXPECT_TRUE(std::ranges::is_sorted(frames(), {}, &PitchFrame::timestamp));
  EXPECT_EQ(frames()[8].hz, 1);  // stored first, stays first among equals
  EXPECT_EQ(frames()[9].hz, 2);
  EXPECT_EQ(frames()[9].timestamp, frames()[8].timestamp);
  // The clock anchors at the largest timestamp, not at the batch's last frame.
  EXPECT_EQ(history.lastFrameAudioTime(), frames().back().timestamp);
  EXPECT_NEAR(history.lastFrameAudioTime(), 1.0 + chunk + 7 * kFramePeriod, kTolerance);
}

TEST_F(FrameHistoryTest, ABatchOutOfOrderInItselfIsSortedStably) {
  history.appendFrames(std::vector<PitchFrame>{
      {1, 0, false, 0.048}, {2, 0, false, 0.016}, {3, 0, false, 0.048}, {4, 0, false, 0.032}});
  std::vector<double> tags;
  for (const PitchFrame& frame : frames()) tags.push_back(frame.hz);
  EXPECT_EQ(tags, (std::vector<double>{2, 4, 1, 3}));
  EXPECT_EQ(history.lastFrameAudioTime(), 0.048);
}

TEST_F(FrameHistoryTest, AnOverflowingOutOfOrderBatchDropsTheOldestAfterSorting) {
  history.appendFrames(framesFrom(100, static_cast<int>(timeline::maxFrames)));
  const std::vector<PitchFrame> old = framesFrom(50, 8);  // older than everything stored
  history.appendFrames(old);
  ASSERT_EQ(frames().size(), timeline::maxFrames);
  EXPECT_EQ(frames().front().timestamp, 100);  // the old batch was the oldest, so it went
}

TEST_F(FrameHistoryTest, LastVoicedFrameOutlivesTheVoiceUntilItIsTrimmedAway) {
  history.appendFrames(framesFrom(0, 1, true, 220));
  const PitchFrame voiced = frames().back();
  history.appendFrames(framesFrom(kFramePeriod, static_cast<int>(timeline::maxFrames) - 1));
  EXPECT_EQ(state.lastVoicedFrame.peek(), voiced);  // 45 s of silence later, still there
  history.appendFrames(framesFrom(timeline::maxFrames * kFramePeriod, 8));
  EXPECT_EQ(state.lastVoicedFrame.peek(), std::nullopt);
}

}  // namespace
}  // namespace larkline
