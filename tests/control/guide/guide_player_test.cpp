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
  EXPECT_DOUBLE_EQ(h.guide.startSeconds().peek(), kDefaultCountIn.seconds());  // no tempo in the file
  for (int i = 0; i < 400; ++i) h.timers.advanceMs(10);
  const std::vector<std::string> expected = {"+96 @0.000", "-96 @0.050", "+89 @0.500", "-89 @0.550",
                                             "+89 @1.000", "-89 @1.050", "+89 @1.500", "-89 @1.550",
                                             "+62 @2.000", "-62 @3.000", "+62 @3.000", "-62 @3.500"};
  EXPECT_EQ(h.tones.log, expected);
  EXPECT_EQ(h.tones.sounding, 0U);
  EXPECT_FALSE(h.player.playing().peek());  // the guide has ended
  EXPECT_EQ(h.timers.pendingCount(), 0U);
}

// 3/4 at 100 per minute with C4 for one bar (1.8 s), then 2/4 at 60 per minute with D4 for
// one bar (2 s).
std::filesystem::path writeMeteredGuide(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> track = {
      0x00, 0xFF, 0x58, 0x04, 3,    2,  24,   8,    0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0x90, 60,
      100,  0x8B, 0x20, 0x80, 60,   0,  0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x58, 0x04, 2,
      2,    24,   8,    0x00, 0x90, 62, 100,  0x87, 0x40, 0x80, 62,   0,    0x00, 0xFF, 0x2F, 0x00};
  std::vector<std::uint8_t> bytes = {
      'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
  bytes.insert(bytes.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(GuidePlayer, TheCountInIsABarOfTheGuidesMeterWherePlayingStarts) {
  const testing::TempFolder folder("guide-player");
  PlayerHarness h;
  ASSERT_EQ(h.guide.open(writeMeteredGuide(folder.path() / "waltz.mid").string()), std::nullopt);
  setOwned(h.state.running, true);
  EXPECT_DOUBLE_EQ(h.guide.startSeconds().peek(), 1.8);
  for (int i = 0; i < 600; ++i) h.timers.advanceMs(10);
  const std::vector<std::string> expected = {"+96 @0.000", "-96 @0.050", "+89 @0.600", "-89 @0.650",
                                             "+89 @1.200", "-89 @1.250", "+60 @1.800", "-60 @3.600",
                                             "+62 @3.600", "-62 @5.600"};
  EXPECT_EQ(h.tones.log, expected);
  setOwned(h.state.running, false);
  // Looping the second bar counts in its 2/4 at 60; a loop inside the first bar its 3/4.
  ASSERT_EQ(h.guide.setLoop({2, 3.8}), std::nullopt);
  h.guide.setLoopOn(true);
  EXPECT_EQ(h.guide.countIn(), (CountIn{.beats = 2, .beatSeconds = 1.0}));
  h.tones.log.clear();
  setOwned(h.state.running, true);
  EXPECT_DOUBLE_EQ(h.guide.startSeconds().peek(), 2.0);
  h.timers.advanceMs(2010);
  EXPECT_EQ(h.tones.log,
            (std::vector<std::string>{"+96 @6.000", "-96 @6.050", "+89 @7.000", "-89 @7.050", "+62 @8.000"}));
  setOwned(h.state.running, false);
  ASSERT_EQ(h.guide.setLoop({0.5, 1.5}), std::nullopt);
  EXPECT_EQ(h.guide.countIn(), (CountIn{.beats = 3, .beatSeconds = 0.6}));
  h.guide.setLoopOn(false);
  ASSERT_EQ(h.guide.setLoop({2, 3.8}), std::nullopt);
  EXPECT_EQ(h.guide.countIn(), (CountIn{.beats = 3, .beatSeconds = 0.6}));  // a loop that is off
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
