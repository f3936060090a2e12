#pragma once
// Helpers for tests against the fixture's PulseAudio daemon (pulse-fixture.sh): waiting on the
// Qt event loop, spectra and running pactl.
#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <complex>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace larkline::test {

// Runs the UI thread's event loop until pred() holds or the timeout passes; returns pred().
inline bool runUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

inline void runFor(std::chrono::milliseconds duration) {
  runUntil([] { return false; }, duration);
}

// Amplitude of the component at hz, by a single-bin DFT (exact for whole cycles in x).
inline double amplitudeAt(std::span<const float> x, double hz, double rate) {
  std::complex<double> acc = 0.0;
  const double w = -2.0 * std::numbers::pi * hz / rate;
  for (std::size_t n = 0; n < x.size(); ++n)
    acc += static_cast<double>(x[n]) * std::polar(1.0, w * static_cast<double>(n));
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

// The frequency with the largest DFT magnitude between lo and hi, searched in steps of step Hz.
inline double peakFrequency(std::span<const float> x, double rate, double lo, double hi, double step) {
  double best = lo, bestAmp = -1.0;
  for (double hz = lo; hz <= hi; hz += step) {
    const double a = amplitudeAt(x, hz, rate);
    if (a > bestAmp) {
      bestAmp = a;
      best = hz;
    }
  }
  return best;
}

// Runs a shell command (PULSE_SERVER comes from the environment); returns its output.
std::string run(const std::string& command);
inline std::string pactl(const std::string& arguments) { return run("pactl " + arguments); }

inline std::string fixtureServer() {
  const char* server = std::getenv("PULSE_SERVER");
  return server != nullptr ? server : "";
}

}  // namespace larkline::test
