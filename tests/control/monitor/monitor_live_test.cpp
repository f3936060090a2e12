// Live chunks: the silence gate, the one-request scheduling, the level, HOLD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "monitor_fakes.h"

namespace larkline::testing {
namespace {

// 2046 samples of a, then b and c: chosen so that chunkLevelDb lands exactly on a whole
// number of decibels, which constant chunks never do.
Chunk threeValueChunk(float a, float b, float c) {
  // The first 2046 samples set the bulk of the level, and the last two trim it. The variants below
  // change only the final sample, so a pair differs in one value at most.
  Chunk chunk(kChunkLength, a);
  chunk[kChunkLength - 2] = b;
  chunk[kChunkLength - 1] = c;
  return chunk;
}
Chunk exactlyMinus55Db() { return threeValueChunk(0x1.d22a4cp-10F, 0x1.49a658p-9F, 0x1.6a16fp-21F); }
Chunk justBelowMinus55Db() {
  // Stepping the last sample one float towards zero is the smallest change that can lower the
  // level. The pair therefore sits on both sides of -55 dB as closely as float samples allow,
  // which tells a strict comparison from one that includes equality.
  return threeValueChunk(0x1.d22a4cp-10F, 0x1.49a658p-9F, std::nextafter(0x1.6a16fp-21F, 0.0F));
}
Chunk exactlyMinus20Db() { return threeValueChunk(0x1.999998p-4F, 0x1.21a5f6p-3F, 0x1.8a0196p-15F); }
Chunk justBelowMinus20Db() {
  return threeValueChunk(0x1.999998p-4F, 0x1.21a5f6p-3F, std::nextafter(0x1.8a0196p-15F, 0.0F));
}

TEST(MonitorLive, TheChunksOfTheGateTableHaveTheLevelsTheyClaim) {
  // The comparison is exact, with no tolerance. If the arithmetic of chunkLevelDb changes, even in
  // its rounding, this test fails first and shows that the gate table in the next test no longer
  // sits on the boundary.
  EXPECT_EQ(chunkLevelDb(exactlyMinus55Db()), -55.0);
  EXPECT_LT(chunkLevelDb(justBelowMinus55Db()), -55.0);
  EXPECT_EQ(chunkLevelDb(exactlyMinus20Db()), -20.0);
  EXPECT_LT(chunkLevelDb(justBelowMinus20Db()), -20.0);
}

TEST(MonitorLive, AChunkStrictlyBelowTheThresholdBecomesEightGateFramesAndOneAtItGoesToTheDetector) {
  struct Case {
    const char* name;
    int thresholdDb;
    Chunk chunk;
    bool detected;
  };
  // Two thresholds are used so that the gate has to read the setting. The chunk just below -20 dB
  // is far above -55 dB, so a gate fixed at -55 would wrongly send it to the detector.
  const std::vector<Case> cases = {
      {"digital silence", -55, silentChunk(), false},
      {"just below -55", -55, justBelowMinus55Db(), false},
      {"exactly -55", -55, exactlyMinus55Db(), true},
      {"loud", -55, loudChunk(), true},
      {"just below -20", -20, justBelowMinus20Db(), false},
      {"exactly -20", -20, exactlyMinus20Db(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.state.inputThresholdDb.set(c.thresholdDb);
    h.startRunning();
    // Silence lies under both thresholds, so this chunk yields eight gate frames and no request.
    // It also moves the clock off zero, so a start time that is always 0 could not pass.
    ASSERT_TRUE(h.capture.deliver(silentChunk()));  // the test chunk starts at 0.128 s
    const std::size_t before = h.frames().size();
    ASSERT_TRUE(h.capture.deliver(c.chunk));
    if (c.detected) {
      ASSERT_EQ(h.detector.requests.size(), 1U);
      EXPECT_EQ(h.detector.requests[0].startTime, 0.128);
      EXPECT_EQ(h.detector.requests[0].samples, c.chunk);
      EXPECT_EQ(h.frames().size(), before);  // nothing until the detector answers
      continue;
    }
    EXPECT_TRUE(h.detector.requests.empty());
    ASSERT_EQ(h.frames().size(), before + 8);
    for (std::size_t u = 0; u < 8; ++u) {
      const PitchFrame& frame = h.frames()[before + u];
      EXPECT_EQ(frame.hz, 0);
      EXPECT_EQ(frame.confidence, 0);
      EXPECT_FALSE(frame.voiced);
      // The frames sit 16 ms apart: the first at 0.13596875 s, the eighth at 0.24796875 s. Eight
      // of them fill the 128 ms of a chunk, so the next chunk's first frame continues the same
      // grid.
      EXPECT_DOUBLE_EQ(frame.timestamp, 0.128 + 0.00796875 + 0.016 * static_cast<double>(u));
    }
  }
}

TEST(MonitorLive, TheTakeKeepsEveryFrameAndLevelFromStartToStopBeyondTheHistory) {
  MonitorHarness h;
  h.startRunning();
  // 50 s, every other chunk quiet: gate frames and detected frames both reach the take.
  constexpr std::size_t kChunks = 391;
  // 391 chunks of 2048 samples are 800768 samples, or 50.048 s at 16 kHz, which is longer than the
  // history keeps.
  for (std::size_t k = 0; k < kChunks; ++k) {
    ASSERT_TRUE(h.capture.deliver(k % 2 == 0 ? loudChunk() : silentChunk()));
    // Each answer has to arrive before the next loud chunk. Otherwise loud chunks would wait
    // behind the open request and replace one another, and the take would lack their frames.
    h.settle();
  }
  const std::uint64_t endsBefore = h.controller.takeEnded().peek();
  h.controller.stop();
  h.settle();
  EXPECT_EQ(h.controller.takeEnded().peek(), endsBefore + 1);

  const TakeStore& take = h.controller.take();
  ASSERT_EQ(take.frames().size(), kChunks * kFramesPerChunk);
  EXPECT_LT(h.frames().size(), take.frames().size());  // the history kept only its 45 s
  // The history must equal the tail of the take, frame for frame. This shows that both receive the
  // same frames and that the history only drops old ones.
  EXPECT_TRUE(std::ranges::equal(std::span(take.frames()).last(h.frames().size()), h.frames()));
  EXPECT_TRUE(std::ranges::is_sorted(take.frames(), {}, &PitchFrame::timestamp));
  EXPECT_DOUBLE_EQ(take.seconds(), static_cast<double>(kChunks * kChunkLength) / kSampleRateHz);
  const NoteSignal level = take.levelSignal();
  // The first window covers chunk 0, which is loud, and the second covers chunk 1, which is
  // silent. Together they show that the level signal is aligned to the samples from the start of
  // the take.
  EXPECT_GT(signalMeanSquare(level, 0, kChunkLength), 0);
  EXPECT_EQ(signalMeanSquare(level, kChunkLength, kChunkLength), 0);
  EXPECT_FALSE(take.truncated());

  // The next Start begins a new take.
  h.startRunning();
  EXPECT_TRUE(h.controller.take().frames().empty());
  EXPECT_EQ(h.controller.take().seconds(), 0);
}

TEST(MonitorLive, ASlowDetectorGetsBackToBackRequestsEachForTheNewestChunk) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  const double t0 = h.nowMs();
  constexpr int kChunks = 24;  // about 3 s of continuous sound
  for (int k = 0; k < kChunks; ++k) {
    // The wait is worked out from the absolute due time, t0 plus 128 ms per chunk, so rounding in
    // one step does not add up over the 24 chunks.
    h.timers.advanceMs(t0 + 128.0 * k - h.nowMs());
    ASSERT_TRUE(h.capture.deliver(loudChunk()));
  }
  h.settle();

  const auto& requests = h.detector.requests;
  EXPECT_EQ(h.detector.mostOutstanding, 1);
  ASSERT_GE(requests.size(), 10U);
  std::vector<int> analysed;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const double sentAfterMs = requests[i].sentAtMs - t0;
    // Back to back: each request leaves the moment the previous answer arrives.
    EXPECT_NEAR(sentAfterMs, 300.0 * static_cast<double>(i), 1e-6);
    // ... and carries the newest chunk delivered by then.
    const int newest = std::min(kChunks - 1, static_cast<int>(std::floor(sentAfterMs / 128.0 + 1e-9)));
    // With a 300 ms detector, request 1 leaves at 300 ms and carries chunk 2 (300 / 128 = 2.34),
    // request 2 at 600 ms carries chunk 4, and request 3 at 900 ms carries chunk 7. The start time
    // must be that of the chunk itself, not the time of sending.
    EXPECT_DOUBLE_EQ(requests[i].startTime, 0.128 * newest);
    analysed.push_back(newest);
  }
  // Of every two or three chunks only one is analysed.
  std::set<int> steps;
  // One answer takes about 2.34 chunks, so the index moves on by 2 or 3 from request to request. A
  // step of 1 would mean that an outdated chunk was analysed.
  for (std::size_t i = 1; i < analysed.size(); ++i) steps.insert(analysed[i] - analysed[i - 1]);
  EXPECT_EQ(steps, (std::set<int>{2, 3}));

  // The history: one 16 ms grid, with gaps of one or two chunks (128 or 256 ms).
  const auto& frames = h.frames();
  ASSERT_EQ(frames.size(), 8 * requests.size());
  std::set<long> gapsMs;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double slot = (frames[i].timestamp - 0.00796875) / 0.016;
    EXPECT_NEAR(slot, std::round(slot), 1e-9);
    // Inside a chunk the distance is 16 ms. Going from chunk 0 to chunk 2 leads from slot 7 to
    // slot 16, nine slots or 144 ms; a step of three chunks gives 272 ms.
    if (i > 0) gapsMs.insert(std::lround((frames[i].timestamp - frames[i - 1].timestamp) * 1000));
  }
  EXPECT_EQ(gapsMs, (std::set<long>{16, 16 + 128, 16 + 256}));
}

TEST(MonitorLive, ChunksWaitingForTheDetectorReplaceOneAnother) {
  MonitorHarness h;
  h.detector.delayMs = 1000;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  Chunk newest = constantChunk(0.3F);
  ASSERT_TRUE(h.capture.deliver(constantChunk(0.2F)));
  ASSERT_TRUE(h.capture.deliver(newest));
  ASSERT_EQ(h.detector.requests.size(), 1U);
  h.timers.advanceMs(1000);
  ASSERT_EQ(h.detector.requests.size(), 2U);
  EXPECT_EQ(h.detector.requests[1].samples, newest);
  // The third chunk starts at 0.256 s although the second was dropped before analysis. The clock
  // counts delivered chunks, not analysed ones, so a skipped chunk leaves a gap instead of
  // shifting later frames.
  EXPECT_DOUBLE_EQ(h.detector.requests[1].startTime, 0.256);
}

TEST(MonitorLive, SilentChunksOvertakeAPendingAnswerAndTheHistoryStaysInTimeOrder) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  EXPECT_EQ(h.frames().size(), 8U);  // the gate frames, before the older answer
  h.settle();
  ASSERT_EQ(h.frames().size(), 16U);
  // The voiced frames come from the loud chunk, which was delivered first but answered last.
  // Finding them at positions 0 to 7 proves that a late answer is inserted by its time and not
  // appended at the end.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(h.frames()[i].voiced, i < 8);
}

TEST(MonitorLive, EveryRequestCarriesTheConfidenceThresholdOfItsMoment) {
  MonitorHarness h;
  h.detector.delayMs = 10;
  h.startRunning();
  const std::vector<double> thresholds = {0.4, 0.75, 0.0, 1.0};
  for (const double threshold : thresholds) {
    h.state.confidenceThreshold.set(threshold);
    ASSERT_TRUE(h.capture.deliver(loudChunk()));
    // Settling leaves the detector idle before the next chunk, so each chunk is sent on its own
    // and request i belongs to threshold i.
    h.settle();
  }
  ASSERT_EQ(h.detector.requests.size(), thresholds.size());
  for (std::size_t i = 0; i < thresholds.size(); ++i) {
    EXPECT_EQ(h.detector.requests[i].confidenceThreshold, thresholds[i]);
  }
}

TEST(MonitorLive, TheLevelIsSmoothedFromMinus100AndCarriesOverFromRunToRun) {
  MonitorHarness h;
  h.startRunning();
  EXPECT_EQ(h.state.inputLevelDb.peek(), -100);
  ASSERT_TRUE(h.capture.deliver(silentChunk()));  // -200 dB
  // Each chunk moves the level by 30% of the way to its own value: from -100 towards -200 gives
  // -130. The loud chunk after it then starts from -130.
  EXPECT_NEAR(h.state.inputLevelDb.peek(), 0.7 * -100 + 0.3 * -200, 1e-9);
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  const double expected = 0.7 * (0.7 * -100 + 0.3 * -200) + 0.3 * chunkLevelDb(loudChunk());
  EXPECT_NEAR(h.state.inputLevelDb.peek(), expected, 1e-9);

  h.controller.stop();
  EXPECT_NEAR(h.state.inputLevelDb.peek(), expected, 1e-9);
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  // The run after Stop goes on from the last smoothed value. A reset at Start would give -130 here
  // again.
  EXPECT_NEAR(h.controller.smoothedLevelDb(), 0.7 * expected + 0.3 * -200, 1e-9);
}

TEST(MonitorLive, TheInputClockRunsOnAcrossHoldWithoutAGapAndHeldChunksOnlyReachTheRecorder) {
  MonitorHarness h;
  h.startRunning();
  // REC goes on before the first chunk, so the recorder's count at the end covers all six
  // deliveries.
  h.controller.toggleRec();
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(h.capture.deliver(silentChunk()));
  EXPECT_DOUBLE_EQ(h.controller.inputClock(), 0.384);
  ASSERT_EQ(h.frames().size(), 24U);
  EXPECT_DOUBLE_EQ(h.frames()[8].timestamp, 0.128 + 0.00796875);

  h.controller.toggleHold();
  EXPECT_TRUE(h.state.held.peek());
  EXPECT_TRUE(h.history.frozen());
  EXPECT_TRUE(h.capture.handles.back()->suspended);
  const double levelWhenHeld = h.state.inputLevelDb.peek();
  // Chunks that still arrive while held.
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  // Five seconds pass on the timers without moving the input clock, which follows the samples
  // taken in and not the time of day.
  h.timers.advanceMs(5000);
  EXPECT_TRUE(h.detector.requests.empty());
  EXPECT_EQ(h.frames().size(), 24U);
  EXPECT_EQ(h.state.inputLevelDb.peek(), levelWhenHeld);
  EXPECT_DOUBLE_EQ(h.controller.inputClock(), 0.384);

  h.controller.toggleHold();
  EXPECT_FALSE(h.state.held.peek());
  EXPECT_FALSE(h.history.frozen());
  EXPECT_FALSE(h.capture.handles.back()->suspended);
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  ASSERT_EQ(h.frames().size(), 32U);
  // Frame 24 is the first one after HOLD, and it starts at 0.384 s, exactly where the clock stood.
  // The two held chunks take up no time on the timeline.
  EXPECT_DOUBLE_EQ(h.frames()[24].timestamp, 0.384 + 0.00796875);
  EXPECT_EQ(h.recorder.sampleCount(), 6 * kChunkLength);  // the held chunks too
}

TEST(MonitorLive, AnAnswerArrivingWhileHeldIsDiscarded) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.controller.toggleHold();
  // The answer falls due while HOLD is on. It is thrown away rather than kept for the release,
  // which the count of 8 frames further down confirms.
  h.timers.advanceMs(300);
  EXPECT_TRUE(h.frames().empty());
  h.controller.toggleHold();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.settle();
  ASSERT_EQ(h.frames().size(), 8U);
  // The first chunk keeps its place from 0 to 0.128 s even though its answer was discarded, so the
  // second chunk's frames start after it.
  EXPECT_DOUBLE_EQ(h.frames()[0].timestamp, 0.128 + 0.00796875);
}

TEST(MonitorLive, AFailedSuspendOrResumeIsAWarningAndHoldKeepsItsNewState) {
  MonitorHarness h;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  h.capture.suspendFailure = "server did not confirm";
  const WarningLog log;
  h.controller.toggleHold();
  EXPECT_TRUE(h.state.held.peek());
  EXPECT_TRUE(h.history.frozen());
  // The fake still fails here, so the resume fails as well. The flag and the history follow the
  // user's choice regardless, and the log gets one message for each direction.
  h.controller.toggleHold();
  EXPECT_FALSE(h.state.held.peek());
  EXPECT_FALSE(h.history.frozen());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"ctx suspend/resume failed: server did not confirm",
                                                      "ctx suspend/resume failed: server did not confirm"}));
}

TEST(MonitorLive, HoldWithoutAnInputOnlyFlipsTheFlagAndTheClock) {
  MonitorHarness h;
  h.history.appendFrames(gateFrames(kChunkLength, 0));
  // Before Start there is no capture handle to suspend. The toggle must cope with that and still
  // flip the flag and freeze the history.
  h.controller.toggleHold();
  EXPECT_TRUE(h.state.held.peek());
  EXPECT_TRUE(h.history.frozen());
  EXPECT_TRUE(h.capture.handles.empty());
}

TEST(MonitorLive, FollowFlips) {
  MonitorHarness h;
  EXPECT_TRUE(h.state.following.peek());
  h.controller.toggleFollow();
  EXPECT_FALSE(h.state.following.peek());
  h.controller.toggleFollow();
  EXPECT_TRUE(h.state.following.peek());
}

}  // namespace
}  // namespace larkline::testing
