// Playing the guide on the tone synthesizer while monitoring runs.
#include "control/guide/guide_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock/manual_clock.h"
#include "core/clock/manual_timers.h"
#include "core/export/midi_file.h"
#include "core/state/memory_key_value_store.h"
#include "midi_guide_file.h"
#include "owned_cell_test_access.h"
#include "temp_folder.h"

namespace larkline {
namespace {

class RecordingTones final : public GuideTones {
 public:
  std::vector<std::string> log;  // "+60 @2.000", "-60 @3.000"
  std::size_t sounding = 0;
  const ManualClock* clock = nullptr;
  std::optional<ToneVoice> startTone(int midi) override {
    log.push_back("+" + std::to_string(midi) + at());
    ++sounding;
    return ToneVoice{.id = ++ids, .midi = static_cast<double>(midi)};
  }
  void releaseTone(const ToneVoice& voice) override {
    log.push_back("-" + std::to_string(static_cast<int>(voice.midi)) + at());
    --sounding;
  }

 private:
  std::string at() const {
    char text[32];
    std::snprintf(text, sizeof text, " @%.3f", clock->now() - 100);
    return text;
  }
  std::uint64_t ids = 0;
};

struct PlayerHarness {
  PlayerHarness() { tones.clock = &clock; }
  MemoryKeyValueStore store;
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"}};
  GuideSession guide{store};
  ManualClock clock{100.0};
  ManualTimers timers{clock};
  RecordingTones tones;
  GuidePlayer player{{.state = state, .guide = guide, .tones = tones, .clock = clock, .timers = timers}};

  void loadGuide(const std::filesystem::path& folder) {
    // C4 0..1 s, C4 again 1..1.5 s.
    const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                            {.startTime = 1, .pitchMidi = 60, .duration = 0.5}};
    ASSERT_EQ(guide.open(testing::writeMidiGuide(folder / "c4.mid", notes).string()), std::nullopt);
  }
};

TEST(GuidePlayer, StartClicksOneBarThenPlaysTheGuideAndItsEndStops) {
  const testing::TempFolder folder("guide-player");
  PlayerHarness h;
  h.loadGuide(folder.path());
  ASSERT_TRUE(h.guide.setTranspose(2));
  setOwned(h.state.running, true);
  EXPECT_TRUE(h.player.playing().peek());
  EXPECT_DOUBLE_EQ(h.guide.startSeconds().peek(), kCountInSeconds);
  for (int i = 0; i < 400; ++i) h.timers.advanceMs(10);
  const std::vector<std::string> expected = {"+96 @0.000", "-96 @0.050", "+89 @0.500", "-89 @0.550",
                                             "+89 @1.000", "-89 @1.050", "+89 @1.500", "-89 @1.550",
                                             "+62 @2.000", "-62 @3.000", "+62 @3.000", "-62 @3.500"};
  EXPECT_EQ(h.tones.log, expected);
  EXPECT_EQ(h.tones.sounding, 0U);
  EXPECT_FALSE(h.player.playing().peek());  // the guide has ended
  EXPECT_EQ(h.timers.pendingCount(), 0U);
}

TEST(GuidePlayer, StopAndRemovingTheGuideSilenceItAtOnceButHoldDoesNot) {
  const testing::TempFolder folder("guide-player");
  PlayerHarness h;
  // Without a guide Start plays nothing and guide time 0 is the take's start.
  h.guide.setStartSeconds(7);
  setOwned(h.state.running, true);
  EXPECT_FALSE(h.player.playing().peek());
  EXPECT_DOUBLE_EQ(h.guide.startSeconds().peek(), 0);
  setOwned(h.state.running, false);
  h.loadGuide(folder.path());
  for (const bool byStop : {true, false}) {
    setOwned(h.state.running, true);
    h.timers.advanceMs(2500);  // in the first note
    setOwned(h.state.held, true);
    h.timers.advanceMs(10);
    EXPECT_EQ(h.tones.sounding, 1U) << byStop;
    if (byStop) {
      setOwned(h.state.running, false);
    } else {
      h.guide.remove();
    }
    EXPECT_EQ(h.tones.sounding, 0U) << byStop;
    EXPECT_FALSE(h.player.playing().peek()) << byStop;
    EXPECT_EQ(h.timers.pendingCount(), 0U) << byStop;
    setOwned(h.state.held, false);
    setOwned(h.state.running, false);
  }
}

}  // namespace
}  // namespace larkline
