#pragma once
// The numbers the readouts show, as text and as positions on their scales.
//
// Pure functions; any thread.
//
//   hzText(440)          == "440.00 Hz"
//   centsText(12.34)     == "+12.3¢"      centsText(-0.04) == "-0.0¢"
//   confidencePercent(0.865) == 87        dbText(-41.5) == "-42 dB"
//   levelPercent(-20)    == 75            needlePercent(-60) == 0
#include <string>

namespace larkline {

// Below this many cents off the nearest note a pitch counts as in tune.
inline constexpr double kInTuneCents = 5.0;

std::string hzText(double hz);
std::string centsText(double cents);
bool centsInTune(double cents);
// Confidence in whole percent, halves upwards.
int confidencePercent(double confidence);
// "conf 87%": the label is the caller's (it follows the language).
std::string confidenceText(std::string_view label, double confidence);
// Rounded to a whole number, halves away from zero: "-100 dB".
std::string dbText(double db);
// Where a level sits on the -80..0 dB scale, 0..100.
double levelPercent(double db);
// Where the tuner needle stands, 0..100: 50 + cents clamped to -50..50.
double needlePercent(double cents);

}  // namespace larkline
