#pragma once
// The tempo and time signature of a guide from one moment on, as a MIDI file states them.

namespace larkline {

struct GuideMeter {
  double at = 0;                // seconds of the guide from which this holds
  double quarterSeconds = 0.5;  // one quarter note (120 per minute when a file says nothing)
  int beatsPerBar = 4;          // the time signature's numerator
  int beatUnit = 4;             // its note value: 4 a quarter, 8 an eighth

  friend bool operator==(const GuideMeter&, const GuideMeter&) = default;
};

}  // namespace larkline
