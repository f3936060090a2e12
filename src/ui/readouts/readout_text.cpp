#include "ui/readouts/readout_text.h"

#include <algorithm>
#include <cmath>

#include "core/format/fixed_decimal.h"

namespace larkline {

// formatFixed, not printf: the C library's locale would turn the point into a comma and
// round ties to even.
std::string hzText(double hz) { return formatFixed(hz, 2) + " Hz"; }

std::string centsText(double cents) {
  // A negative value brings its own minus sign, also when it rounds to -0.0.
  return (cents >= 0 ? "+" : "") + formatFixed(cents, 1) + "¢";
}

bool centsInTune(double cents) { return std::abs(cents) < kInTuneCents; }

int confidencePercent(double confidence) { return static_cast<int>(std::floor(confidence * 100 + 0.5)); }

std::string confidenceText(std::string_view label, double confidence) {
  return std::string(label) + " " + std::to_string(confidencePercent(confidence)) + "%";
}

std::string dbText(double db) { return std::to_string(static_cast<long long>(std::round(db))) + " dB"; }

double levelPercent(double db) { return std::clamp((db + 80.0) / 80.0 * 100.0, 0.0, 100.0); }

double needlePercent(double cents) { return 50.0 + std::clamp(cents, -50.0, 50.0); }

}  // namespace larkline
