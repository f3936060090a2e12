#pragma once
// Frame builders shared by the export tests.
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/notation/pitch_math.h"
#include "core/values/pitch_frame.h"

namespace larkline::test {

// One frame every 16 ms; timestamps are window centres, 8 ms after the window start.
inline constexpr double kFrameSeconds = 0.016;
inline double frameTime(std::size_t index) { return 0.008 + kFrameSeconds * static_cast<double>(index); }

// A frequency whose hzToMidi is exactly `midi` (as a double), found by walking from
// midiToHz(midi) one representable frequency at a time. Near 60..72 one step of hz moves
// hzToMidi by about a quarter of its own spacing, so every MIDI value is reached.
inline std::optional<double> hzGivingMidiExactly(double midi) {
  double hz = midiToHz(midi);
  for (int step = 0; step < 10000; ++step) {
    const double got = hzToMidi(hz);
    if (got == midi) return hz;
    hz = std::nextafter(hz, got < midi ? INFINITY : 0.0);
  }
  return std::nullopt;
}

inline PitchFrame voicedFrame(double time, double hz) {
  return PitchFrame{.hz = hz, .confidence = 0.9, .voiced = true, .timestamp = time};
}

inline PitchFrame unvoicedFrame(double time, double hz = 0) {
  return PitchFrame{.hz = hz, .confidence = 0, .voiced = false, .timestamp = time};
}

}  // namespace larkline::test
