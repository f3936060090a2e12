/*
 * Runs the reference pipeline on recorded and synthetic samples and checks it at three levels:
 * final pitch and confidence against stored golden outputs, the FFT spectrogram against an exact
 * DFT, and the empty result for short input. The tests borrow one shared model through model() and
 * otherwise keep no common state, so they can run in any order.
 */
#include "core/engine/reference_pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "golden_cases.h"
#include "shared_model.h"

namespace larkline {
namespace {

using testing::ParityStats;

using testing::kMaxCents;
using testing::kMaxConfidenceDifference;
using testing::kMinConfidence;

const PitchModel& model() { return *testing::sharedModel(); }

TEST(ReferencePipeline, MatchesOnnxRuntimeOnEveryGoldenCase) {
  ParityStats all;
  ParityStats lowConfidence;  // frames under the bar, only reported
  for (const auto& golden : testing::loadGoldenCases()) {
    const auto out = reference::run(model(), golden.samples);
    // The loop below indexes golden by out's size, so a mismatch has to end the test here.
    ASSERT_EQ(out.pitchHz.size(), golden.pitchHz.size()) << golden.name;
    ParityStats stats;
    for (std::size_t u = 0; u < out.pitchHz.size(); ++u) {
      stats.add(out.pitchHz[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], kMinConfidence);
      all.add(out.pitchHz[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], kMinConfidence);
      // A bar of 0.0 also admits the frames above kMinConfidence; this tally is printed and never
      // asserted on.
      lowConfidence.add(out.pitchHz[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], 0.0);
    }
    EXPECT_LE(stats.maxCents, kMaxCents) << golden.name;
    EXPECT_LE(stats.maxConfidence, kMaxConfidenceDifference) << golden.name;
  }
  std::cout << "reference vs ONNX Runtime, " << all.frames << " frames with confidence >= " << kMinConfidence
            << ": max " << all.maxCents << " cents, max confidence difference " << all.maxConfidence << "\n"
            << "all " << lowConfidence.frames << " frames: max " << lowConfidence.maxCents << " cents, "
            << lowConfidence.maxConfidence << " confidence\n";
  // With no golden cases, or no frame over the bar, the limits above would pass without comparing
  // anything.
  EXPECT_GT(all.frames, 100u);
}

TEST(ReferencePipeline, FftSpectrogramAgreesWithTheExactDftAboveItsRoundingNoise) {
  const auto& w = model().weights();
  for (const char* name : {"choir_note_2048.f32", "harmonic_440hz_2048.f32", "white_noise_2048.f32"}) {
    const auto samples =
        testing::readF32(testing::sharedPath(std::string("testdata/detector-golden/") + name));
    const auto fft = reference::logSpectrogram(w, samples);
    const auto exact = reference::exactLogSpectrogram(w, samples);
    ASSERT_EQ(fft.size(), exact.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < fft.size(); ++i) {
      // Noise of 1e-5 on a magnitude of 0.1 moves its log by about 1e-4, well within the 1e-3
      // tolerance; on 0.001 it would move it by 0.01 and fail.
      if (exact[i] < std::log(0.1)) continue;  // float rounding noise of the FFT is about 1e-5
      ++compared;
      EXPECT_NEAR(fft[i], exact[i], 1e-3) << name << " value " << i;
    }
    // Keeps the skip above from emptying the comparison: over a quarter of the values must be
    // checked.
    EXPECT_GT(compared, fft.size() / 4) << name;
  }
}

TEST(ReferencePipeline, ShortRequestsGiveNoFrames) {
  for (const std::size_t n : {0u, 1u, 100u, 255u}) {
    const std::vector<float> samples(n, 0.1f);
    EXPECT_TRUE(reference::run(model(), samples).pitchHz.empty()) << n;
  }
}

}  // namespace
}  // namespace larkline
