#pragma once
// The sound played to measure how long the output takes to reach the microphone: a few short
// chirps at uneven intervals after a short silence, then silence long enough for the last
// chirp's echo to arrive. Uneven intervals make an echo later than the search window land at a
// different delay after each pulse, so it cannot pass for a consistent (wrong) figure.
//
// The probe is a function of time, so it renders at any rate: the output's rate for playing,
// the capture's rate for finding it again.
//
// Usage:
//   const LatencyProbe probe;
//   player.play(renderProbe(probe, outputRate), outputRate, ...);
//   const auto pulse = renderPulse(probe, kSampleRateHz);  // the finder's template
#include <vector>

namespace larkline {

struct LatencyProbe {
  double leadIn = 0.15;       // s of silence before the first pulse (streams settle)
  double pulseLength = 0.04;  // s per chirp
  double lowHz = 500.0;       // the chirp's sweep; below half the 16 kHz capture rate
  double highHz = 5000.0;
  double amplitude = 0.5;
  double maxDelay = 0.5;  // s: the latest echo searched for
  // Start of each pulse after the previous one's start; each exceeds maxDelay + pulseLength.
  std::vector<double> intervals{0.62, 0.71, 0.58, 0.66, 0.75, 0.6};
};

// Start time of each pulse, in seconds from the probe's first sample.
std::vector<double> pulseTimes(const LatencyProbe& probe);
// The whole probe at `rate` Hz, including the trailing silence of maxDelay + a margin.
std::vector<float> renderProbe(const LatencyProbe& probe, double rate);
// One pulse at `rate` Hz, starting at `offset` seconds into its first sample (a fractional shift).
std::vector<float> renderPulse(const LatencyProbe& probe, double rate, double offset = 0.0);
// The chirp's value `t` seconds after its start (0 outside the pulse).
double pulseValue(const LatencyProbe& probe, double t);

}  // namespace larkline
