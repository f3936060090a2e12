// Pitch smoothing on the monitor path: the lag holds the last frames of a chunk until the next
// one or the end of the take, and nothing is lost or doubled whatever the setting does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <set>
#include <vector>

#include "monitor_fakes.h"

namespace larkline::testing {
namespace {

constexpr double kFirstStamp = 0.00796875;  // the first frame of a take

// Every frame of a take of `chunks` detected chunks, once each and in order.
void expectWholeTake(const std::vector<PitchFrame>& frames, std::size_t chunks) {
  ASSERT_EQ(frames.size(), chunks * 8);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_NEAR(frames[i].timestamp, kFirstStamp + 0.016 * static_cast<double>(i), 1e-9) << i;
  }
}

// Starts a take, delivers `chunks` chunks, chunkAt(0), chunkAt(1)..., and stops it; every frame
// of it must be there.
template <typename ChunkAt>
void runWholeTake(MonitorHarness& h, std::size_t chunks, ChunkAt chunkAt) {
  h.startRunning();
  for (std::size_t k = 0; k < chunks; ++k) {
    ASSERT_TRUE(h.capture.deliver(chunkAt(k)));
    h.settle();
  }
  h.controller.stop();
  h.settle();
  expectWholeTake(h.frames(), chunks);
}

double centsFrom(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(MonitorSmoothing, FramesHeldByTheLagAppearWithTheNextChunkAndAtStop) {
  MonitorHarness h;
  h.state.setPitchSmoothing(true);
  h.detector.delayMs = 10;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.settle();
  EXPECT_EQ(h.frames().size(), 4U);  // four frames wait for later ones
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.settle();
  EXPECT_EQ(h.frames().size(), 12U);
  h.controller.stop();
  h.settle();
  expectWholeTake(h.frames(), 2);
  for (const PitchFrame& frame : h.frames()) EXPECT_TRUE(frame.voiced);
  EXPECT_EQ(h.detector.askedDistributions, (std::vector<bool>{true, true}));
}

TEST(MonitorSmoothing, AnAnswerAfterStopIsFlushedWhole) {
  MonitorHarness h;
  h.state.setPitchSmoothing(true);
  h.detector.delayMs = 300;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.controller.stop();  // the answer is still on its way
  h.settle();
  expectWholeTake(h.frames(), 1);
}

TEST(MonitorSmoothing, HeldFramesComeBeforeTheGateFramesOfASilentChunk) {
  MonitorHarness h;
  h.state.setPitchSmoothing(true);
  h.detector.delayMs = 10;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.settle();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  expectWholeTake(h.frames(), 2);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(h.frames()[i].voiced, i < 8) << i;
}

TEST(MonitorSmoothing, TogglingMidTakeLosesAndDoublesNothing) {
  struct Case {
    const char* name;
    std::vector<bool> smoothBeforeChunk;  // the setting when each chunk arrives
  };
  const std::vector<Case> cases = {
      {"on then off", {true, true, false, false, false}},
      {"off then on", {false, false, true, true, true}},
      {"back and forth", {true, false, true, false, true}},
      {"off at the last chunk", {true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.detector.delayMs = 10;
    h.startRunning();
    for (std::size_t k = 0; k < c.smoothBeforeChunk.size(); ++k) {
      h.state.setPitchSmoothing(c.smoothBeforeChunk[k]);
      ASSERT_TRUE(h.capture.deliver(loudChunk()));
      h.settle();
      // Off flushes what was held with the chunk itself; on holds four frames back.
      EXPECT_EQ(h.frames().size(), 8 * (k + 1) - (c.smoothBeforeChunk[k] ? 4 : 0)) << k;
    }
    h.controller.stop();
    h.settle();
    expectWholeTake(h.frames(), c.smoothBeforeChunk.size());
    EXPECT_EQ(h.detector.askedDistributions, c.smoothBeforeChunk);
  }
}

TEST(MonitorSmoothing, OnTakesOutAOneFrameOctaveSpikeAndOffKeepsTheDetectorsFramesExactly) {
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "on" : "off");
    MonitorHarness h;
    h.state.setPitchSmoothing(smooth);
    h.detector.delayMs = 10;
    h.detector.octaveSpikes = {5, 11};  // one inside a chunk, one across the lag's edge
    runWholeTake(h, 3, [](std::size_t) { return loudChunk(); });
    for (std::size_t i = 0; i < h.frames().size(); ++i) {
      const PitchFrame& frame = h.frames()[i];
      EXPECT_TRUE(frame.voiced);
      EXPECT_EQ(frame.confidence, 0.9);
      const bool spike = h.detector.octaveSpikes.contains(i);
      if (smooth) {
        EXPECT_LT(std::abs(centsFrom(frame.hz, kVoicedHz)), 5.0) << i;
      } else {
        EXPECT_EQ(frame.hz, spike ? 2 * kVoicedHz : kVoicedHz) << i;  // byte for byte
      }
    }
    if (!smooth) EXPECT_EQ(h.detector.askedDistributions, std::vector<bool>(3, false));
  }
}

// The `index`th chunk of a steady harmonic tone, its phase running on from chunk to chunk.
Chunk toneChunk(double hz, std::size_t index) {
  Chunk chunk(kChunkLength);
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    const double t = static_cast<double>(index * kChunkLength + i) / kSampleRateHz;
    double value = 0;
    for (int h = 1; h <= 4; ++h) value += std::sin(2 * std::numbers::pi * h * hz * t) / h;
    chunk[i] = static_cast<float>(0.05 * value);
  }
  return chunk;
}

// The detector's answers are not refined here, so only frames the decoder itself made can come
// out at the tone's own pitch; one spike lies inside a chunk, one is decided with the next chunk.
// A held frame is refined by the setting its own chunk was sent with, not the next chunk's.
TEST(MonitorSmoothing, AFrameTheDecoderMovesIsRefinedInTheWaveformWhenPrecisePitchIsOn) {
  const double toneHz = kVoicedHz * std::exp2(25.0 / 1200.0);  // between two of the classes
  struct Case {
    const char* name;
    std::vector<bool> preciseForChunk;
  };
  const std::vector<Case> cases = {
      {"precise", {true, true, true}},
      {"model only", {false, false, false}},
      {"precise turned off after the first chunk", {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.state.setPitchSmoothing(true);
    h.detector.delayMs = 10;
    h.detector.octaveSpikes = {5, 11};
    runWholeTake(h, 3, [&](std::size_t k) {
      h.state.setPrecisePitch(c.preciseForChunk[k]);
      return toneChunk(toneHz, k);
    });
    for (std::size_t i = 0; i < h.frames().size(); ++i) {
      const PitchFrame& frame = h.frames()[i];
      if (!h.detector.octaveSpikes.contains(i)) {
        EXPECT_EQ(frame.hz, kVoicedHz) << i;  // the detector's answer, kept as it came
      } else if (c.preciseForChunk[i / 8]) {
        EXPECT_LT(std::abs(centsFrom(frame.hz, toneHz)), 2.0) << i;
      } else {
        EXPECT_LT(std::abs(centsFrom(frame.hz, kVoicedHz)), 5.0) << i;
      }
    }
  }
}

TEST(MonitorSmoothing, ReplayFollowsTheSettingAndEndsWithEveryFrame) {
  MonitorHarness h;
  h.detector.delayMs = 10;
  h.startRunning();
  h.controller.toggleRec();
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(h.capture.deliver(loudChunk()));
    h.settle();
  }
  h.controller.stop();
  h.settle();
  h.state.setPitchSmoothing(true);
  h.detector.octaveSpikes = {h.detector.framesMade + 9};
  const std::size_t liveRequests = h.detector.requests.size();
  h.controller.play();
  h.settle();
  EXPECT_EQ(h.detector.askedDistributions.size(), liveRequests + 4);
  EXPECT_TRUE(h.detector.askedDistributions.back());
  expectWholeTake(h.frames(), 4);
  for (const PitchFrame& frame : h.frames()) EXPECT_LT(std::abs(centsFrom(frame.hz, kVoicedHz)), 5.0);
}

}  // namespace
}  // namespace larkline::testing
