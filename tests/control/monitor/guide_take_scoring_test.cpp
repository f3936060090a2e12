// A take is scored against the guide on all its frames, not only on the ones the display
// history still holds.
#include <gtest/gtest.h>

#include <fstream>

#include "control/guide/guide_scoring.h"
#include "core/export/midi_file.h"
#include "core/notation/pitch_math.h"
#include "midi_guide_file.h"
#include "monitor_fakes.h"
#include "temp_folder.h"

namespace larkline::testing {
namespace {

TEST(GuideTakeScoring, ATakeLongerThanTheHistoryIsScoredWhole) {
  const TempFolder folder("guide-take");
  const int midi = roundHalfUp(hzToMidi(kVoicedHz));
  // One note near the take's start, one near its end, 50 s apart: the history keeps 45 s.
  const std::vector<NoteSegment> notes = {{.startTime = 0.5, .pitchMidi = midi, .duration = 3},
                                          {.startTime = 50, .pitchMidi = midi, .duration = 3}};
  const auto path = writeMidiGuide(folder.path() / "line.mid", notes);

  MonitorHarness h;
  GuideSession guide{h.store};
  ASSERT_EQ(guide.open(path.string()), std::nullopt);
  const GuideScoring scoring{h.state, guide, &h.controller};
  h.startRunning();
  for (int chunk = 0; chunk * 0.128 < 54; ++chunk) {
    ASSERT_TRUE(h.capture.deliver(loudChunk()));
    h.settle();
  }
  ASSERT_GT(h.state.frames.peek()->front().timestamp, 3.5) << "the history still holds the first note";
  h.controller.stop();
  h.settle();
  const auto score = scoring.score().peek();
  ASSERT_TRUE(score);
  EXPECT_EQ(score->notesHit, 2);
  EXPECT_GT(score->overall, 90);
}

// The latency is measured on the raw microphone; with echo cancellation the cleaned one comes
// later by what the canceller adds, and the scoring allows for that too. The fake's delay is
// far longer than the canceller's 10 ms, so that leaving it out shows plainly.
TEST(GuideTakeScoring, WithEchoCancellationTheInputsDelayIsAddedToTheLatency) {
  const TempFolder folder("guide-echo-delay");
  const int midi = roundHalfUp(hzToMidi(kVoicedHz));
  // Guide time 0.5-2.0 s: input time 1.1-2.6 s at 100 ms latency and the input's 0.5 s; the take
  // sings 1.024-3.072 s.
  const auto path =
      writeMidiGuide(folder.path() / "line.mid", {{.startTime = 0.5, .pitchMidi = midi, .duration = 1.5}});
  for (const bool echoCancel : {true, false}) {
    MonitorHarness h;
    h.state.setLatencyMs(100);
    h.state.setEchoCancel(echoCancel);
    h.capture.echoDelaySeconds = 0.5;
    GuideSession guide{h.store};
    ASSERT_EQ(guide.open(path.string()), std::nullopt);
    const GuideScoring scoring{h.state, guide, &h.controller};
    h.startRunning();
    EXPECT_EQ(h.controller.inputDelaySeconds(), echoCancel ? 0.5 : 0.0);
    for (int chunk = 0; chunk < 32; ++chunk) {
      ASSERT_TRUE(h.capture.deliver(chunk >= 8 && chunk < 24 ? loudChunk() : silentChunk()));
      h.settle();
    }
    h.controller.stop();
    h.settle();
    const auto score = scoring.score().peek();
    ASSERT_TRUE(score) << echoCancel;
    if (echoCancel) {
      EXPECT_DOUBLE_EQ(score->overall, 100.0);
    } else {
      // Scored from 0.66 s: what the take sang before 1.024 s was silence.
      EXPECT_LT(score->overall, 80.0);
    }
  }
}

}  // namespace
}  // namespace larkline::testing
