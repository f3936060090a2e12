// The notes of the latest take: none while a take runs, found when it ends, found again when
// the note detection setting changes.
#include "control/monitor/take_notes.h"

#include <gtest/gtest.h>

#include "core/notation/pitch_math.h"
#include "monitor_fakes.h"

namespace larkline::testing {
namespace {

// Two phrases of 256 ms with a 128 ms rest between them; one frame of the first reads an
// octave up, as the model's do now and then.
void singTwoPhrases(MonitorHarness& h) {
  h.detector.octaveSpikes = {6};
  for (const bool loud : {true, true, false, true, true}) {
    ASSERT_TRUE(h.capture.deliver(loud ? loudChunk() : silentChunk()));
    h.settle();
  }
}

TEST(TakeNotes, NoneWhileATakeRunsTheTakesNotesAfterStopAndAgainForTheOtherSegmenter) {
  MonitorHarness h;
  const TakeNotes takeNotes(h.state, h.controller);
  h.state.setNoteSegmenter(NoteSegmenter::Accurate);
  h.startRunning();
  singTwoPhrases(h);
  EXPECT_TRUE(takeNotes.notes().peek()->empty());

  h.controller.stop();
  h.settle();
  const SharedList<NoteReportRow> accurate = takeNotes.notes().peek();
  // The spike stays inside its note.
  ASSERT_EQ(accurate->size(), 2U);
  const int midi = roundHalfUp(hzToMidi(kVoicedHz));
  for (const NoteReportRow& row : *accurate) EXPECT_EQ(row.midi, midi);
  EXPECT_LT((*accurate)[0].offset, (*accurate)[1].onset);

  // The simple rule splits the first phrase at the spike.
  h.state.setNoteSegmenter(NoteSegmenter::Simple);
  EXPECT_GT(takeNotes.notes().peek()->size(), 2U);

  // A new take hides the old one's notes.
  h.startRunning();
  EXPECT_TRUE(takeNotes.notes().peek()->empty());
}

}  // namespace
}  // namespace larkline::testing
