#pragma once
// One analysis frame of the pitch detector: 256 samples (16 ms) at 16 kHz.

namespace larkline {

struct PitchFrame {
  double hz = 0;          // fundamental frequency; 0 in frames made by the silence gate
  double confidence = 0;  // 0..1; 0 in gate frames
  bool voiced = false;    // confidence >= threshold and fmin <= hz <= fmax
  double timestamp = 0;   // seconds of input time: centre of the frame's analysis window

  friend bool operator==(const PitchFrame&, const PitchFrame&) = default;
};

}  // namespace larkline
