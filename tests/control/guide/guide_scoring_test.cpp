// Scoring a take against the guide when monitoring stops.
#include "control/guide/guide_scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/export/midi_file.h"
#include "core/state/memory_key_value_store.h"
#include "midi_guide_file.h"
#include "owned_cell_test_access.h"
#include "temp_folder.h"

namespace larkline {
namespace {

// Checks that a take is scored against the loaded guide when monitoring stops. The same two notes
// are written to a MIDI file and turned into pitch frames that can be late or off pitch. The
// harness passes the frames through the shared app state by switching running on and off, and the
// tests then read the score. Latency, transpose and guide start are set before a take, so that
// they are in force when it ends.
double hzOf(double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); }

// C4 0..1 s, E4 1..2 s.
std::filesystem::path writeGuide(const std::filesystem::path& folder) {
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                          {.startTime = 1, .pitchMidi = 64, .duration = 1}};
  return testing::writeMidiGuide(folder / "line.mid", notes);
}

// The guide sung `delay` seconds late, `semitones` off, every 16 ms from 0 to 2 s + delay.
SharedList<PitchFrame> sung(double delay, int semitones) {
  std::vector<PitchFrame> frames;
  // Times sit in the middle of each 16 ms step. With a delay of 0.15 the first voiced frame is at
  // 0.152 s, where g is 0.002.
  for (double t = 0.008; t < 2.0 + delay; t += 0.016) {
    const double g = t - delay;
    const bool voiced = g >= 0 && g < 2.0;
    const int midi = (g < 1.0 ? 60 : 64) + semitones;
    frames.push_back(
        {.hz = voiced ? hzOf(midi) : 0, .confidence = voiced ? 0.9 : 0.1, .voiced = voiced, .timestamp = t});
  }
  return makeSharedList(std::move(frames));
}

struct ScoringHarness {
  MemoryKeyValueStore store;
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"}};
  GuideSession guide{store};
  GuideScoring scoring{state, guide};

  // The frames are put in place while running is on, because starting clears the old score and
  // stopping is what scores them.
  void take(const SharedList<PitchFrame>& frames) {
    setOwned(state.running, true);
    setOwned(state.frames, frames);
    setOwned(state.running, false);
  }
};

TEST(GuideScoring, AStoppedTakeIsScoredWithTheLatencyAndTheTranspose) {
  const testing::TempFolder folder("guide-score");
  ScoringHarness h;
  h.take(sung(0, 0));
  EXPECT_FALSE(h.scoring.score().peek());  // no guide: nothing to score against
  ASSERT_EQ(h.guide.open(writeGuide(folder.path()).string()), std::nullopt);
  const struct {
    const char* name;
    double delay;
    int latencyMs;
    int sungSemitones;
    int transpose;
    bool good;
  } cases[] = {
      {"on time", 0, 0, 0, 0, true},
      {"150 ms late, allowed for", 0.15, 150, 0, 0, true},
      {"300 ms late, not allowed for", 0.3, 0, 0, 0, false},
      {"against the guide 2 up", 0, 0, 0, 2, false},
      {"2 up against the guide 2 up", 0, 0, 2, 2, true},
  };
  for (const auto& c : cases) {
    h.state.setLatencyMs(c.latencyMs);
    ASSERT_TRUE(h.guide.setTranspose(c.transpose));
    h.take(sung(c.delay, c.sungSemitones));
    const auto score = h.scoring.score().peek();
    ASSERT_TRUE(score) << c.name;
    EXPECT_EQ(score->notes.size(), 2U) << c.name;
    // Only the good cases pin notesHit; the others bound just the overall score.
    if (c.good) {
      EXPECT_GE(score->overall, 90) << c.name;
      EXPECT_EQ(score->notesHit, 2) << c.name;
    } else {
      EXPECT_LE(score->overall, 80) << c.name;
    }
  }
  // Starting again clears the old score; removing the guide too.
  setOwned(h.state.running, true);
  EXPECT_FALSE(h.scoring.score().peek());
  setOwned(h.state.running, false);
  // No new frames were set, so this stop scores the last take again.
  ASSERT_TRUE(h.scoring.score().peek());
  h.guide.remove();
  EXPECT_FALSE(h.scoring.score().peek());
}

TEST(GuideScoring, TheGuideStartMovesGuideTimeZeroInTheTake) {
  const testing::TempFolder folder("guide-score");
  ScoringHarness h;
  ASSERT_EQ(h.guide.open(writeGuide(folder.path()).string()), std::nullopt);
  // The guide's C4 now covers 0.5 to 1.5 s of the take, just where sung(0.5, 0) has it.
  h.guide.setStartSeconds(0.5);
  h.take(sung(0.5, 0));
  ASSERT_TRUE(h.scoring.score().peek());
  EXPECT_GE(h.scoring.score().peek()->overall, 90);
  // From zero, the guide's E4 begins at 1 s while C4 is still sung until 1.5 s.
  h.guide.setStartSeconds(0);
  h.take(sung(0.5, 0));
  EXPECT_LT(h.scoring.score().peek()->overall, 90);
}

}  // namespace
}  // namespace larkline
