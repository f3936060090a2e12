#pragma once
// The CSV writer of the pitch-history export.
//
// Pure function; any thread may call it.
//
//   const std::string text = buildCsv(history);   // saved as UTF-8 (all ASCII)
//
// The header line "time,hz,confidence,voiced,midi", then one line per frame:
//   timestamp (4 decimals), hz (3), confidence (4), "1" or "0" for voiced, and
//   hzToMidi(hz) (4 decimals) when hz is finite and above 0, voiced or not; otherwise empty.
// Lines are separated by a single "\n", with none after the last line. Decimals are those of
// appendFixed: the exact binary value rounded, ties away from zero.
//   gate frame at 0.00796875 s:          "0.0080,0.000,0.0000,0,"
//   1 s, 440 Hz, confidence 0.93, voiced: "1.0000,440.000,0.9300,1,69.0000"
#include <span>
#include <string>

#include "core/values/pitch_frame.h"

namespace larkline {

std::string buildCsv(std::span<const PitchFrame> frames);

}  // namespace larkline
