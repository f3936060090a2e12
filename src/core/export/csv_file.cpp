#include "core/export/csv_file.h"

#include <cmath>
#include <cstddef>
#include <string_view>

#include "core/format/fixed_decimal.h"
#include "core/notation/pitch_math.h"

namespace larkline {

namespace {

constexpr std::string_view kHeader = "time,hz,confidence,voiced,midi";
// A typical line ("12.3450,440.000,0.9300,1,69.0000") is about 32 characters; longer times
// and frequencies stay well below this, so the string grows at most rarely.
constexpr std::size_t kLineBytesEstimate = 48;

}  // namespace

std::string buildCsv(std::span<const PitchFrame> frames) {
  std::string out;
  out.reserve(kHeader.size() + frames.size() * kLineBytesEstimate);
  out += kHeader;
  for (const PitchFrame& frame : frames) {
    out.push_back('\n');
    appendFixed(out, frame.timestamp, 4);
    out.push_back(',');
    appendFixed(out, frame.hz, 3);
    out.push_back(',');
    appendFixed(out, frame.confidence, 4);
    out.push_back(',');
    out.push_back(frame.voiced ? '1' : '0');
    out.push_back(',');
    if (std::isfinite(frame.hz) && frame.hz > 0) appendFixed(out, hzToMidi(frame.hz), 4);
  }
  return out;
}

}  // namespace larkline
