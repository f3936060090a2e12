// REC and Play: the recorded length, and the replay through the detector in step with the sound.
#include <gtest/gtest.h>

#include "monitor_fakes.h"

namespace larkline::testing {
namespace {

// Records `chunks` chunks of `length` samples through a running monitor, every other one silent.
void record(MonitorHarness& h, int chunks, std::size_t length = kChunkLength) {
  // Start and REC are touched only when they are off. toggleRec flips the state, so calling it
  // blindly would switch off a recording that a test had already begun.
  if (!h.state.running.peek()) h.startRunning();
  if (!h.state.recording.peek()) h.controller.toggleRec();
  for (int k = 0; k < chunks; ++k) {
    ASSERT_TRUE(h.capture.deliver(k % 2 == 0 ? constantChunk(0.1F, length) : silentChunk(length)));
  }
  // Settling brings in every live answer, so none is still due when a test goes on to Play.
  h.settle();
}

TEST(MonitorRec, TurningRecOnDiscardsTheEarlierTakeAndSaysRecording) {
  MonitorHarness h;
  record(h, 2);
  h.controller.toggleRec();
  // Two chunks are 4096 samples, or 0.256 s, which counts as 0 whole seconds.
  EXPECT_EQ(h.status(), "Recording stopped (0s)");
  h.controller.toggleRec();
  EXPECT_TRUE(h.state.recording.peek());
  EXPECT_EQ(h.status(), "Recording");
  // Turning REC on empties the recorder at once, before any new chunk arrives, so the two earlier
  // chunks cannot end up in the new take.
  EXPECT_EQ(h.recorder.sampleCount(), 0U);
}

TEST(MonitorRec, TurningRecOffReportsTheWholeSecondsRecorded) {
  struct Case {
    const char* name;
    int tenths;  // chunks of 0.1 s
    Language language;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, Language::English, "Recording stopped (0s)"},
      {"5.9 s", 59, Language::English, "Recording stopped (5s)"},
      {"6.0 s", 60, Language::English, "Recording stopped (6s)"},
      {"5.9 s in Japanese", 59, Language::Japanese, "録音停止 (5s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.state.setLang(c.language);
    // A chunk of 1600 samples is 0.1 s at 16 kHz. 59 of them are 94400 samples, or 5.9 s, and must
    // be reported as 5: the seconds are cut off, not rounded. 60 chunks make exactly 6.
    record(h, c.tenths, 1600);
    h.controller.toggleRec();
    EXPECT_FALSE(h.state.recording.peek());
    EXPECT_FALSE(h.recorder.isActive());
    EXPECT_EQ(h.status(), c.status);
    EXPECT_EQ(h.recorder.sampleCount(), static_cast<std::size_t>(c.tenths) * 1600);
  }
}

TEST(MonitorPlay, WithNothingRecordedSaysSoAndChangesNothingElse) {
  MonitorHarness h;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  // Play has to look for a recording before it closes the input or clears the history. The checks
  // below would fail if it tore down the live take first and only then found nothing to play.
  h.controller.play();
  EXPECT_EQ(h.status(), "No recording");
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_EQ(h.capture.openInputs(), 1);
  EXPECT_EQ(h.frames().size(), 8U);
  EXPECT_DOUBLE_EQ(h.controller.inputClock(), 0.128);
  EXPECT_TRUE(h.player.plays.empty());
  EXPECT_FALSE(h.controller.playing().peek());
  EXPECT_TRUE(h.detector.requests.empty());
}

TEST(MonitorPlay, WhileMonitoringClosesTheInputAndRefillsTheHistoryFromTheRecording) {
  MonitorHarness h;
  h.detector.delayMs = 50;
  record(h, 10);
  // Live and replay requests go into the same list, so the live count is kept to cut the replay's
  // part out of it.
  const std::size_t liveRequests = h.detector.requests.size();
  ASSERT_FALSE(h.frames().empty());

  const double t0 = h.nowMs();
  h.controller.play();
  EXPECT_FALSE(h.state.running.peek());
  EXPECT_EQ(h.capture.openInputs(), 0);
  EXPECT_TRUE(h.controller.playing().peek());
  EXPECT_EQ(h.status(), "Playing");
  // The history is empty as soon as play returns, before any replay answer, so live frames and
  // replay frames never share it.
  EXPECT_TRUE(h.frames().empty());
  ASSERT_EQ(h.player.plays.size(), 1U);
  EXPECT_EQ(h.player.plays[0].sampleCount, 10 * kChunkLength);
  EXPECT_EQ(h.player.plays[0].sampleRate, 16000);
  // The first request leaves before the sound starts.
  ASSERT_EQ(h.detector.requests.size(), liveRequests + 1);

  h.settle();
  EXPECT_EQ(h.status(), "Playback finished");
  EXPECT_FALSE(h.controller.playing().peek());
  const std::vector<FakeDetector::Request> replay(
      h.detector.requests.begin() + static_cast<std::ptrdiff_t>(liveRequests), h.detector.requests.end());
  ASSERT_EQ(replay.size(), 10U);  // silent chunks too: no gate
  const std::vector<float> samples = h.recorder.getSamples();
  for (std::size_t w = 0; w < replay.size(); ++w) {
    SCOPED_TRACE(w);
    EXPECT_DOUBLE_EQ(replay[w].startTime, static_cast<double>(w * kChunkLength) / 16000.0);
    // Chunk w leaves at the moment it begins to sound: chunk 3 at 384 ms. Here the detector
    // answers within 50 ms and so waits for the sound each time.
    EXPECT_NEAR(replay[w].sentAtMs - t0, 128.0 * static_cast<double>(w), 1e-6);
    EXPECT_TRUE(std::equal(replay[w].samples.begin(), replay[w].samples.end(),
                           samples.begin() + static_cast<std::ptrdiff_t>(w * kChunkLength)));
  }
  ASSERT_EQ(h.frames().size(), 80U);
  for (std::size_t i = 0; i < 80; ++i) {
    // Replay time starts at 0 again instead of continuing the live clock. The 80 frames of ten
    // chunks lie on an unbroken 16 ms grid, the silent chunks included.
    EXPECT_DOUBLE_EQ(h.frames()[i].timestamp, 0.00796875 + 0.016 * static_cast<double>(i));
  }
  EXPECT_DOUBLE_EQ(h.controller.inputClock(), 1.28);
  // The take is the replay's, not the live one's before it.
  EXPECT_TRUE(std::ranges::equal(h.controller.take().frames(), h.frames()));
  // Ten chunks are 1.28 s. If the live take before it had been kept, this would be twice as long.
  EXPECT_DOUBLE_EQ(h.controller.take().seconds(), 1.28);
}

TEST(MonitorPlay, ASlowDetectorFallsBehindTheSoundAndWhatComesAfterItsEndIsDiscarded) {
  struct Case {
    const char* name;
    double delayMs;
    std::vector<double> sendOffsetsMs;
    std::size_t appendedChunks;
  };
  // Ten chunks sound for 1280 ms.
  const std::vector<Case> cases = {
      {"faster than real time", 100, {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152}, 10},
      {"exactly real time", 128, {0, 128, 256, 384, 512, 640, 768, 896, 1024, 1152}, 9},
      {"300 ms a chunk", 300, {0, 300, 600, 900, 1200}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    record(h, 10);
    h.controller.stop();
    // The live requests are removed so that request w is replay chunk w in the loop below.
    h.detector.requests.clear();
    h.detector.delayMs = c.delayMs;
    const double t0 = h.nowMs();
    h.controller.play();
    h.settle();
    ASSERT_EQ(h.detector.requests.size(), c.sendOffsetsMs.size());
    for (std::size_t w = 0; w < c.sendOffsetsMs.size(); ++w) {
      EXPECT_NEAR(h.detector.requests[w].sentAtMs - t0, c.sendOffsetsMs[w], 1e-6);
      // A slow detector still gets the chunks one by one in order. Unlike live monitoring, the
      // replay skips none and falls behind instead: at 300 ms a chunk, the request at 600 ms
      // carries chunk 2.
      EXPECT_DOUBLE_EQ(h.detector.requests[w].startTime, 0.128 * static_cast<double>(w));
      // This is the other limit: however quick the detector, chunk w must not leave before it
      // starts to sound.
      EXPECT_GE(h.detector.requests[w].sentAtMs - t0 + 1e-6, 128.0 * static_cast<double>(w));
    }
    // The sound ends at 1280 ms. At 100 ms the tenth answer comes at 1252 ms and counts. At 128 ms
    // it comes at 1280 ms, together with the end, and is dropped. At 300 ms the fifth answer would
    // come at 1500 ms, so four chunks remain.
    EXPECT_EQ(h.frames().size(), 8 * c.appendedChunks);
    EXPECT_EQ(h.status(), "Playback finished");
  }
}

TEST(MonitorPlay, APlayerFailureEndsTheReplayAndNamesTheCause) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  record(h, 10);
  h.controller.stop();
  h.player.failure = "sink vanished";
  h.controller.play();
  h.settle();
  EXPECT_EQ(h.status(), "Error: sink vanished");
  EXPECT_FALSE(h.controller.playing().peek());
  // Answers come at 300, 600, 900 and 1200 ms. A replay that fails keeps the frames it has already
  // appended, just as one that finishes normally does.
  EXPECT_EQ(h.frames().size(), 8U * 4);  // the answer due after the end is dropped
}

TEST(MonitorPlay, ASecondPlayDuringAReplayIsIgnored) {
  MonitorHarness h;
  record(h, 4);
  h.controller.play();
  h.controller.play();
  EXPECT_EQ(h.player.plays.size(), 1U);
  h.settle();
  // The first replay has ended by now, so this call is accepted. The guard lasts only as long as
  // the sound.
  h.controller.play();
  EXPECT_EQ(h.player.plays.size(), 2U);
  h.settle();
}

TEST(MonitorPlay, AWholeChunkAtATimeTheRestOfTheRecordingOnlySounds) {
  MonitorHarness h;
  h.detector.delayMs = 10;
  // The chunks as delivered are shorter than an analysis chunk. The replay cuts the recording anew
  // into pieces of 2048 samples, whatever sizes it was recorded in.
  record(h, 5, 1000);  // 5000 samples: two whole chunks and 904 samples
  h.controller.stop();
  h.detector.requests.clear();
  h.controller.play();
  h.settle();
  EXPECT_EQ(h.player.plays.at(0).sampleCount, 5000U);
  EXPECT_EQ(h.detector.requests.size(), 2U);
  EXPECT_EQ(h.frames().size(), 16U);
}

TEST(MonitorPlay, TheReplayIgnoresHoldMeasuresTheLevelAndSetsTheThresholdOfTheMoment) {
  MonitorHarness h;
  h.detector.delayMs = 10;
  record(h, 3);
  h.controller.toggleHold();
  h.controller.stop();
  // Stop has just released HOLD, so it is switched on again while idle. That is the way to reach
  // Play with HOLD set.
  h.controller.toggleHold();
  ASSERT_TRUE(h.state.held.peek());
  h.detector.requests.clear();
  h.state.confidenceThreshold.set(0.85);
  const double levelBefore = h.controller.smoothedLevelDb();
  h.controller.play();
  // The first request left at 0 ms with 0.85 and is answered by now. The second leaves only at 128
  // ms, so it must pick up the value set after this line.
  h.timers.advanceMs(10);
  h.state.confidenceThreshold.set(0.2);
  h.settle();
  ASSERT_EQ(h.detector.requests.size(), 3U);
  EXPECT_EQ(h.detector.requests[0].confidenceThreshold, 0.85);
  EXPECT_EQ(h.detector.requests[1].confidenceThreshold, 0.2);
  EXPECT_EQ(h.frames().size(), 24U);
  double expected = levelBefore;
  // These are the three recorded chunks in order. Each one moves the level once, starting from
  // where live monitoring left it, because Play does not reset the level.
  for (const Chunk& chunk : {constantChunk(0.1F), silentChunk(), constantChunk(0.1F)}) {
    expected = 0.7 * expected + 0.3 * chunkLevelDb(chunk);
  }
  EXPECT_NEAR(h.state.inputLevelDb.peek(), expected, 1e-9);
}

TEST(MonitorPlay, RecOnStaysOnAndTheNextStartContinuesTheSameRecording) {
  MonitorHarness h;
  record(h, 2);
  h.controller.play();
  // Play ends monitoring but leaves REC on, whereas Stop switches REC off. The next Start
  // therefore adds to the same recording: 2 chunks and then 1 more.
  EXPECT_TRUE(h.state.recording.peek());
  h.settle();
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  EXPECT_EQ(h.recorder.sampleCount(), 3 * kChunkLength);
}

TEST(MonitorPlay, LiveAnswersAndChunksOfTheEndedTakeStayOutOfTheReplay) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  for (int k = 0; k < 40; ++k) ASSERT_TRUE(h.capture.deliver(silentChunk()));  // live times far from 0
  // REC goes on only after 40 silent chunks, so the recording holds just the two loud ones and the
  // replay lasts 0.256 s.
  h.controller.toggleRec();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));  // in flight, from 5.12 s
  ASSERT_TRUE(h.capture.deliver(loudChunk()));  // waiting, from 5.248 s
  ASSERT_EQ(h.detector.requests.size(), 1U);
  // The replay's answers come quickly, so the live answer arrives with the detector idle.
  h.detector.delayMs = 50;
  h.controller.play();
  h.settle();
  // Only the two replay chunks, at replay times.
  ASSERT_EQ(h.frames().size(), 16U);
  // Live frames would carry times from 5.12 s on, so the timestamp alone shows which take a frame
  // belongs to.
  for (const PitchFrame& frame : h.frames()) EXPECT_LT(frame.timestamp, 0.256);
  ASSERT_GE(h.detector.requests.size(), 2U);
  // The loop starts at 1 because request 0 is the live one that was already under way when Play
  // began.
  for (std::size_t i = 1; i < h.detector.requests.size(); ++i) {
    EXPECT_LT(h.detector.requests[i].startTime, 0.256);  // the waiting live chunk was never sent
  }
}

TEST(MonitorPlay, AStartDuringAReplayDoesNotStopIt) {
  MonitorHarness h;
  h.detector.delayMs = 10;
  record(h, 10);
  h.controller.stop();
  h.controller.play();
  h.timers.advanceMs(300);
  // At 300 ms the replay of 1.28 s is still sounding. Play closes a live input, but Start does not
  // end a replay, so both run side by side until the sound ends.
  h.startRunning();
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_TRUE(h.controller.playing().peek());
  h.settle();
  EXPECT_FALSE(h.controller.playing().peek());
  EXPECT_EQ(h.status(), "Playback finished");
}

}  // namespace
}  // namespace larkline::testing
