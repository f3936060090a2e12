#pragma once
// Runs a test body once for every SIMD target compiled into the fast kernels and supported by
// this processor, forcing Highway's dispatcher onto each in turn.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "core/engine/fast_kernels.h"

namespace larkline::testing {

// Runs `body` once for every target compiled in and supported by this processor.
template <class Body>
void forEachTarget(Body body) {
  hwy::SetSupportedTargetsForTest(0);
  const std::int64_t supported = hwy::SupportedTargets();
  std::size_t ran = 0;
  for (const std::int64_t target : fast::compiledTargets()) {
    if ((supported & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    ASSERT_EQ(fast::activeTarget(), hwy::TargetName(target));
    body();
    ++ran;
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_GE(ran, 2u) << "expected a SIMD target and the portable fallback";
}

}  // namespace larkline::testing
