#pragma once
// Fixed-point decimal text of a double, rounded on the double's exact binary value.
//
// printf and std::to_chars round exact ties to even; the files and readouts we write
// round ties away from zero, so the rounding is done here with integer arithmetic.
//
//   formatFixed(0.00796875, 4) == "0.0080"
//   formatFixed(0.125, 2)      == "0.13"
//   formatFixed(-0.04, 1)      == "-0.0"   (a negative value keeps its sign)
//   formatFixed(-0.0, 1)       == "0.0"    (negative zero does not)
//   formatFixed(NaN, 3)        == "NaN";  infinities give "Infinity" / "-Infinity"
#include <string>

namespace larkline {

// decimals: 0..19 (a release build clamps others into that range).
std::string formatFixed(double value, int decimals);

// Appends the same text to out, without a temporary string (for the large CSV export).
void appendFixed(std::string& out, double value, int decimals);

}  // namespace larkline
