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

}  // namespace
}  // namespace larkline::testing
