#include "core/check/expect.h"

#include <gtest/gtest.h>

#include <string>

namespace larkline {
namespace {

TEST(Expect, IsTheConditionEvaluatedOnce) {
  int evaluations = 0;
  const auto holds = [&] {
    ++evaluations;
    return true;
  };
  EXPECT_TRUE(LARKLINE_EXPECT(holds()));
  EXPECT_EQ(evaluations, 1);
}

#ifdef NDEBUG
// A release build carries on and the call site's fallback runs.
TEST(Expect, AFailedCheckFallsBackInARelease) {
  int fallbacks = 0;
  if (!LARKLINE_EXPECT(1 + 1 == 3)) ++fallbacks;
  EXPECT_EQ(fallbacks, 1);
}
#else
// A debug build stops where the impossible happened.
TEST(ExpectDeathTest, AFailedCheckStopsADebugBuild) {
  // assert prints the expression as written: the label and the condition as two literals.
  EXPECT_DEATH((void)LARKLINE_EXPECT(1 + 1 == 3), "\"expected: \" \"1 \\+ 1 == 3\"");
  EXPECT_DEATH(LARKLINE_UNREACHED(), "cannot happen");
}
#endif

}  // namespace
}  // namespace larkline
