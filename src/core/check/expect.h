#pragma once
// Checks for what cannot happen. A debug build stops at a failed one (assert); a release build
// carries on with the fallback the call site spells out next to it, so a slip degrades one
// value instead of reading past an array or leaving a result unset.
//
//   if (!LARKLINE_EXPECT(decimals >= 0 && decimals <= kMaxDecimals))
//     decimals = std::clamp(decimals, 0, kMaxDecimals);  // the release fallback
//
//   switch (system) { ...every enumerator returns... }
//   LARKLINE_UNREACHED();
//   return kEnglishNames;  // the release fallback for a value outside the enumeration
#include <cassert>

// The condition's value, evaluated once; asserts in a debug build when it is false.
#define LARKLINE_EXPECT(cond) (static_cast<bool>(cond) ? true : (assert(!"expected: " #cond), false))

// A branch no valid input reaches; asserts in a debug build, nothing in a release build.
#define LARKLINE_UNREACHED() assert(!"reached a branch that cannot happen")
