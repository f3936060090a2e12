#include "core/format/fixed_decimal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/check/expect.h"

namespace larkline {
namespace {

// GCC and Clang extension; 128 bits hold mantissa x 10^decimals exactly.
__extension__ using u128 = unsigned __int128;

constexpr std::array<std::uint64_t, 20> kPow10 = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// Writes the decimal digits of v (no sign) into out.
void appendUnsigned(std::string& out, u128 v) {
  std::array<char, 40> digits{};
  std::size_t n = 0;
  // 128-bit division is a library call; the values we print nearly always fit in 64 bits.
  while (v > UINT64_MAX) {
    digits[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  auto low = static_cast<std::uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + static_cast<int>(low % 10));
    low /= 10;
  } while (low != 0);
  while (n > 0) out.push_back(digits[--n]);
}

// Inserts the decimal point into the integer `scaled` = |value| x 10^decimals.
void appendScaled(std::string& out, u128 scaled, int decimals) {
  if (decimals == 0) {
    appendUnsigned(out, scaled);
    return;
  }
  const u128 unit = kPow10[static_cast<std::size_t>(decimals)];
  appendUnsigned(out, scaled / unit);
  out.push_back('.');
  std::string frac;
  appendUnsigned(frac, scaled % unit);
  out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
  out += frac;
}

}  // namespace

void appendFixed(std::string& out, double value, int decimals) {
  constexpr int kMaxDecimals = static_cast<int>(kPow10.size()) - 1;
  if (!LARKLINE_EXPECT(decimals >= 0 && decimals <= kMaxDecimals))
    decimals = std::clamp(decimals, 0, kMaxDecimals);
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  const double magnitude = std::fabs(value);
  if (value < 0) out.push_back('-');

  // magnitude = mantissa x 2^exponent exactly, with a 53-bit integer mantissa.
  int exponent = 0;
  const double fraction = std::frexp(magnitude, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;

  if (exponent >= 0) {
    // An integer; beyond 2^64 the values never occur in our output, so exact-integer
    // printing through to_chars is enough there.
    if (exponent <= 10) {
      appendScaled(out,
                   (static_cast<u128>(mantissa) << exponent) * kPow10[static_cast<std::size_t>(decimals)],
                   decimals);
    } else {
      std::array<char, 400> buffer{};
      const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                        std::chars_format::fixed, decimals);
      out.append(buffer.data(), result.ptr);
    }
    return;
  }

  // scaled = mantissa x 10^decimals x 2^exponent, rounded half away from zero.
  // mantissa < 2^53 and 10^decimals < 2^64, so the product fits in 117 bits.
  const u128 product = static_cast<u128>(mantissa) * kPow10[static_cast<std::size_t>(decimals)];
  const int shift = -exponent;
  u128 scaled = 0;
  if (shift < 127) {
    const u128 one = static_cast<u128>(1) << shift;
    scaled = product >> shift;
    const u128 remainder = product & (one - 1);
    if (remainder >= one - remainder) ++scaled;  // remainder >= one / 2, without overflow
  }
  // shift >= 127: product < 2^117 is below half a unit, so the value rounds to 0.
  appendScaled(out, scaled, decimals);
}

std::string formatFixed(double value, int decimals) {
  std::string out;
  appendFixed(out, value, decimals);
  return out;
}

}  // namespace larkline
