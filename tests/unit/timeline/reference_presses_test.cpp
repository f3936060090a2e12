/*
 * Checks how reference notes are added, extended, ended and later removed. Start and end times
 * come from the history's display time, which can be frozen and stops shortly after the newest
 * frame, whereas removal runs on timers that keep going. The presses themselves live in the shared
 * state, so they outlast the object that manages them.
 */
#include "core/timeline/reference_presses.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/state/watch.h"
#include "timeline_fixture.h"

namespace larkline {
namespace {

constexpr double kTolerance = 1e-9;

class ReferencePressesTest : public ::testing::Test, protected testing::TimelineFixture {
 protected:
  // Without a first frame the display time would stay at 0; this one starts it at 10.0.
  void SetUp() override { history.appendFrames(testing::framesFrom(10.0, 1)); }

  const std::vector<ReferencePress>& list() const { return *state.presses.peek(); }

  // Held by pointer so that a test can destroy it early, while the state and timers of the fixture
  // base still exist.
  std::unique_ptr<ReferencePresses> owned = std::make_unique<ReferencePresses>(state, history, timers);
  ReferencePresses& presses = *owned;
};

TEST_F(ReferencePressesTest, APressStartsAtTheDisplayTimeWithIdsCountingFromOne) {
  clock.advance(0.0625);
  EXPECT_EQ(presses.addPress(60, 60), 1);
  EXPECT_EQ(presses.addPress(62, 60), 2);
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list()[0], (ReferencePress{1, 60, 10.0625, 60}));
  EXPECT_EQ(list()[1], (ReferencePress{2, 62, 10.0625, 60}));
}

TEST_F(ReferencePressesTest, PressingASoundingNoteExtendsItInsteadOfAddingOne) {
  const int first = presses.addPress(60, 1);
  presses.addPress(64, 1);
  clock.advance(0.125);
  EXPECT_EQ(presses.addPress(60, 1), first);
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list()[0].id, first);  // keeps its place
  // The new end is 10.125 + 1 = 11.125, measured from the unchanged start at 10.0.
  EXPECT_NEAR(list()[0].duration, 1.125, kTolerance);

  // A shorter request never shortens it.
  EXPECT_EQ(presses.addPress(60, 0.5), first);
  // This request would end at 10.625, before the existing end at 11.125, so it has no effect.
  EXPECT_NEAR(list()[0].duration, 1.125, kTolerance);

  // Once ended (it ends now, and is active only before its end), the same note makes a new press.
  presses.endPress(first);
  EXPECT_NE(presses.addPress(60, 1), first);
  EXPECT_EQ(list().size(), 3u);
}

TEST_F(ReferencePressesTest, EndingAPressSetsItsLengthToTheDisplayTimeAtLeastFiftyMilliseconds) {
  const int quick = presses.addPress(60, 60);
  presses.endPress(quick);
  EXPECT_NEAR(list()[0].duration, 0.05, kTolerance);

  const int held = presses.addPress(62, 60);
  clock.advance(0.125);
  presses.endPress(held);
  EXPECT_NEAR(list()[1].duration, 0.125, kTolerance);
  EXPECT_NEAR(list()[0].duration, 0.05, kTolerance);  // others unchanged
}

TEST_F(ReferencePressesTest, WhileHeldAPressStartsAtTheFrozenTimeAndLastsTheMinimum) {
  clock.advance(0.0625);
  history.freezeClock();
  clock.advance(3);
  history.appendFrames(testing::framesFrom(13.0, 8));
  const int id = presses.addPress(60, 60);
  clock.advance(0.5);
  // Start and end both read the frozen 10.0625, so the measured length is zero and the 0.05 s
  // minimum applies.
  presses.endPress(id);
  EXPECT_EQ(list()[0].startTime, 10.0625);
  EXPECT_NEAR(list()[0].duration, 0.05, kTolerance);
}

TEST_F(ReferencePressesTest, EachCallRemovesItsPressDurationPlusThirtySecondsLater) {
  const int id = presses.addPress(60, 60);
  timers.advanceMs(10'000);
  EXPECT_EQ(presses.addPress(60, 60), id);  // extended; schedules a second removal
  // Now 89.999 s after the first call, whose removal is due at 60 + 30 = 90 s. The second call's
  // removal is due at 100 s.
  timers.advanceMs(79'999);
  EXPECT_EQ(list().size(), 1u);
  timers.advanceMs(1);  // 90 s after the first call: the earliest timer removes it
  EXPECT_TRUE(list().empty());
  timers.advanceMs(20'000);  // the later timer finds nothing to remove
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(timers.pendingCount(), 0u);
}

TEST_F(ReferencePressesTest, ARemovalWhileTheKeyIsHeldWinsAndTheReleaseChangesNothing) {
  const int id = presses.addPress(60, 2);
  timers.advanceMs(32'000);
  EXPECT_TRUE(list().empty());
  int changes = 0;
  // The watch starts after the removal, so it counts only changes made by the two endPress calls,
  // one for a removed id and one for an id not in the list.
  const Watch w = watchChanges([&] { return state.presses.get(); }, [&](const auto&) { ++changes; });
  presses.endPress(id);
  presses.endPress(999);
  EXPECT_EQ(changes, 0);
}

TEST_F(ReferencePressesTest, ClearingTheHistoryLeavesThePressesAlone) {
  presses.addPress(60, 60);
  history.clearHistory();
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(ReferencePressesTest, DestroyingThePressesCancelsTheirPendingRemovals) {
  presses.addPress(60, 60);
  presses.addPress(62, 60);
  owned.reset();
  EXPECT_EQ(timers.pendingCount(), 0u);
  timers.advanceMs(100'000);  // nothing left to call into freed memory
  // Only the removals are cancelled; both presses stay in the state.
  EXPECT_EQ(list().size(), 2u);
}

}  // namespace
}  // namespace larkline
