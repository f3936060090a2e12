#include "core/format/fixed_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace larkline {
namespace {

struct FixedCase {
  double value;
  int decimals;
  const char* text;
};

TEST(FormatFixed, RoundsTheExactBinaryValueWithTiesAwayFromZero) {
  const FixedCase cases[] = {
      {0.00796875, 4, "0.0080"},
      {0.125, 2, "0.13"},  // exact tie: printf would give 0.12
      {-0.125, 2, "-0.13"},
      {0.375, 2, "0.38"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {1.005, 2, "1.00"},  // 1.005 is stored just below the tie
      {0.93, 4, "0.9300"},
      {440.0, 3, "440.000"},
      {69.0, 4, "69.0000"},
      {12.345, 1, "12.3"},
      {0.0, 3, "0.000"},
      {-0.0, 1, "0.0"},    // negative zero prints without a sign
      {-0.04, 1, "-0.0"},  // a negative value that rounds to zero keeps its sign
      {-0.4, 0, "-0"},
      {0.9999, 3, "1.000"},
      {123456789.0, 2, "123456789.00"},
      {1e-300, 4, "0.0000"},
      {9007199254740993.0, 1, "9007199254740992.0"},
      {1e20, 1, "100000000000000000000.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
  }
}

TEST(FormatFixed, WritesNonFiniteValuesAsWords) {
  EXPECT_EQ(formatFixed(std::numeric_limits<double>::infinity(), 3), "Infinity");
  EXPECT_EQ(formatFixed(-std::numeric_limits<double>::infinity(), 3), "-Infinity");
  EXPECT_EQ(formatFixed(std::nan(""), 3), "NaN");
}

TEST(FormatFixed, AppendKeepsWhatIsAlreadyThere) {
  std::string line = "t=";
  appendFixed(line, 1.0, 4);
  EXPECT_EQ(line, "t=1.0000");
}

TEST(FormatFixed, TakesUpToNineteenDecimals) { EXPECT_EQ(formatFixed(1.5, 19), "1.5000000000000000000"); }

#ifdef NDEBUG
// A count the table cannot scale by is a caller's slip: a release build clamps it rather than
// reading past the table (a debug build stops on it).
TEST(FormatFixed, ClampsADecimalCountOutOfRange) {
  EXPECT_EQ(formatFixed(1.5, 25), "1.5000000000000000000");
  EXPECT_EQ(formatFixed(2.5, -3), "3");
}
#endif

}  // namespace
}  // namespace larkline
