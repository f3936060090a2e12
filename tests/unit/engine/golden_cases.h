#pragma once
// The ONNX Runtime golden vectors of the pitch model (detector-golden/cases.json) and the
// parity measure used against them.

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_data.h"

namespace larkline::testing {

struct GoldenCase {
  std::string name;
  std::vector<float> samples;
  std::vector<float> pitchHz;
  std::vector<float> confidence;
};

inline std::vector<GoldenCase> loadGoldenCases() {
  const std::string dir = sharedPath("testdata/detector-golden/");
  std::ifstream in(dir + "cases.json");
  const auto json = nlohmann::json::parse(in);
  std::vector<GoldenCase> cases;
  for (const auto& c : json) {
    GoldenCase g;
    g.name = c.at("name").get<std::string>();
    g.samples = readF32(dir + c.at("input").get<std::string>());
    for (const auto& v : c.at("pitch_hz")) g.pitchHz.push_back(v.get<float>());
    for (const auto& v : c.at("confidence")) g.confidence.push_back(v.get<float>());
    // The index states the sample count, so an input file of the wrong length stops here and does
    // not show up later as a parity failure.
    if (g.samples.size() != c.at("samples").get<std::size_t>())
      throw std::runtime_error("bad golden input " + g.name);
    cases.push_back(std::move(g));
  }
  return cases;
}

// An octave is 1200 cents: 440 against 220 gives 1200, in either argument order. Both values must
// be positive for a finite result.
inline double centsBetween(double a, double b) { return 1200.0 * std::abs(std::log2(a / b)); }

// The parity bar with ONNX Runtime (and between our pipelines) on frames it is confident about.
inline constexpr double kMinConfidence = 0.2;
inline constexpr double kMaxCents = 1.0;
inline constexpr double kMaxConfidenceDifference = 1e-3;

// Largest differences over the frames whose reference confidence is at least `minConfidence`.
struct ParityStats {
  double maxCents = 0;
  double maxConfidence = 0;
  // Stays 0 when no frame reaches the bar, and both maxima are then 0 as well.
  std::size_t frames = 0;

  void add(double pitch, double confidence, double refPitch, double refConfidence, double minConfidence) {
    if (refConfidence < minConfidence) return;
    ++frames;
    maxCents = std::max(maxCents, centsBetween(pitch, refPitch));
    maxConfidence = std::max(maxConfidence, std::abs(confidence - refConfidence));
  }
};

}  // namespace larkline::testing
