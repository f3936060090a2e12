// Playing the guide on the tone synthesizer while monitoring runs.
#include "control/guide/guide_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/monitor/timer_wait.h"
#include "core/clock/manual_clock.h"
#include "core/clock/manual_timers.h"
#include "core/export/midi_file.h"
#include "core/guide/count_in_clicks.h"
#include "core/signal/signal_contract.h"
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

// The output for an audio guide: records what it is asked to play, and takes `startUpMs` of the
// manual clock to start, as a real stream does.
class RecordingAudio final : public GuideAudio {
 public:
  explicit RecordingAudio(TimerService& timers) : timers_(timers) {}
  std::vector<std::vector<float>> played;
  double rate = 0;
  std::optional<std::size_t> repeatFrom;
  int stops = 0;
  double startUpMs = 30;
  bool refuse = false;
  QCoro::Task<bool> start(std::vector<float> samples, double sampleRate,
                          std::optional<std::size_t> repeatsFrom) override {
    played.push_back(std::move(samples));
    rate = sampleRate;
    repeatFrom = repeatsFrom;
    co_await TimerWait(timers_, startUpMs);
    co_return !refuse;
  }
  void stop() override { ++stops; }

 private:
  TimerService& timers_;
};

// A recording whose samples tell where they came from: sample i holds i / 1e6. At a rate of
// its own, as a file is played: only its analysis hears it at 16 kHz.
constexpr double kRecordingRate = 44100;
AudioGuide rampGuide(double seconds, std::vector<GuideNote> notes) {
  AudioGuide guide{.notes = std::move(notes), .sampleRate = kRecordingRate};
  guide.samples.resize(static_cast<std::size_t>(seconds * kRecordingRate));
  for (std::size_t i = 0; i < guide.samples.size(); ++i) guide.samples[i] = static_cast<float>(i) / 1e6F;
  return guide;
}

struct PlayerHarness {
  PlayerHarness() { tones.clock = &clock; }
  MemoryKeyValueStore store;
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"}};
  GuideSession guide{store};
  ManualClock clock{100.0};
  ManualTimers timers{clock};
  RecordingTones tones;
  RecordingAudio audio{timers};
  GuidePlayer player{
      {.state = state, .guide = guide, .tones = tones, .clock = clock, .timers = timers, .audio = &audio}};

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

// A session whose "audio files" are whatever the test hands its reader.
struct AudioPlayerHarness : PlayerHarness {
  AudioGuide next;
  GuideSession audioGuide{store, [this](const std::string&) { return next; }};
  GuidePlayer audioPlayer{{.state = state,
                           .guide = audioGuide,
                           .tones = tones,
                           .clock = clock,
                           .timers = timers,
                           .audio = &audio}};

  void load(const std::filesystem::path& folder, AudioGuide recording) {
    next = std::move(recording);
    std::ofstream(folder / "take.wav") << "RIFF";  // read by the reader above, not by this
    ASSERT_EQ(audioGuide.open((folder / "take.wav").string()), std::nullopt);
  }
};

TEST(GuidePlayer, AnAudioGuideSoundsAfterTheDefaultBarOfClicksInTheSameStream) {
  const testing::TempFolder folder("guide-player");
  AudioPlayerHarness h;
  // Transpose moves the notes only: the recording plays as recorded.
  h.load(folder.path(), rampGuide(3, {{.onset = 0.5, .offset = 2.5, .midi = 60}}));
  ASSERT_TRUE(h.audioGuide.setTranspose(2));
  setOwned(h.state.running, true);
  EXPECT_TRUE(h.audioPlayer.playing().peek());
  EXPECT_TRUE(h.tones.log.empty());  // the clicks are in the stream, not on the synthesizer
  ASSERT_EQ(h.audio.played.size(), 1U);
  EXPECT_EQ(h.audio.rate, kRecordingRate);
  EXPECT_EQ(h.audio.repeatFrom, std::nullopt);
  const std::vector<float>& sound = h.audio.played[0];
  const std::vector<float> clicks = renderCountIn(kDefaultCountIn, kRecordingRate);
  const auto countIn = static_cast<std::size_t>(kDefaultCountIn.seconds() * kRecordingRate);
  ASSERT_EQ(clicks.size(), countIn);
  ASSERT_EQ(sound.size(), countIn + h.next.samples.size());
  EXPECT_TRUE(std::equal(clicks.begin(), clicks.end(), sound.begin()));
  EXPECT_TRUE(std::equal(h.next.samples.begin(), h.next.samples.end(), sound.begin() + countIn));
  // Guide time 0 waits for the stream to start: the bar, then the start-up.
  EXPECT_DOUBLE_EQ(h.audioGuide.startSeconds().peek(), 2.0);
  h.timers.advanceMs(30);
  EXPECT_NEAR(h.audioGuide.startSeconds().peek(), 2.03, 1e-9);
  h.timers.advanceMs(4999);
  EXPECT_TRUE(h.audioPlayer.playing().peek());
  h.timers.advanceMs(1);  // the bar and the 3 s recording have sounded
  EXPECT_FALSE(h.audioPlayer.playing().peek());
  EXPECT_EQ(h.audio.stops, 0);
}

TEST(GuidePlayer, ALoopedAudioGuideHandsItsOutputOnePassToRepeatUntilStop) {
  const testing::TempFolder folder("guide-player");
  AudioPlayerHarness h;
  h.load(folder.path(), rampGuide(4, {{.onset = 0, .offset = 4, .midi = 60}}));
  ASSERT_EQ(h.audioGuide.setLoop({1, 2.5}), std::nullopt);
  h.audioGuide.setLoopOn(true);
  setOwned(h.state.running, true);
  ASSERT_EQ(h.audio.played.size(), 1U);
  const std::vector<float>& sound = h.audio.played[0];
  const std::size_t countIn = 88200;  // the default bar, 2 s
  const std::size_t pass = 66150;     // 1 s to 2.5 s
  ASSERT_EQ(sound.size(), countIn + pass);
  EXPECT_EQ(h.audio.repeatFrom, countIn);
  for (const std::size_t at : {std::size_t{0}, std::size_t{7}, pass - 1}) {
    EXPECT_EQ(sound[countIn + at], h.next.samples[44100 + at]) << at;
  }
  // The arranged notes repeat with the same period as the sound.
  const std::vector<GuideNote> notes = h.audioGuide.arranged(4);
  ASSERT_GE(notes.size(), 2U);
  EXPECT_DOUBLE_EQ(notes[1].onset - notes[0].onset, 1.5);
  // A loop has no end of its own: it plays on, however long the practice, until Stop.
  h.timers.advanceMs(30);
  for (int minute = 0; minute < 20; ++minute) h.timers.advanceMs(60000);
  EXPECT_TRUE(h.audioPlayer.playing().peek());
  EXPECT_EQ(h.audio.stops, 0);
  setOwned(h.state.running, false);
  EXPECT_EQ(h.audio.stops, 1);
  EXPECT_FALSE(h.audioPlayer.playing().peek());
}

TEST(GuidePlayer, StopSilencesAnAudioGuideHoldDoesNotAndAFailedStartEndsPlaying) {
  const testing::TempFolder folder("guide-player");
  AudioPlayerHarness h;
  h.load(folder.path(), rampGuide(3, {{.onset = 0, .offset = 3, .midi = 60}}));
  setOwned(h.state.running, true);
  h.timers.advanceMs(2500);
  setOwned(h.state.held, true);
  h.timers.advanceMs(10);
  EXPECT_EQ(h.audio.stops, 0);
  EXPECT_TRUE(h.audioPlayer.playing().peek());
  setOwned(h.state.running, false);
  EXPECT_EQ(h.audio.stops, 1);
  EXPECT_FALSE(h.audioPlayer.playing().peek());
  EXPECT_EQ(h.timers.pendingCount(), 0U);
  setOwned(h.state.held, false);

  // Stopped while the stream starts: its late start changes nothing.
  setOwned(h.state.running, true);
  setOwned(h.state.running, false);
  h.audio.startUpMs = 0;
  h.timers.advanceMs(100);
  EXPECT_FALSE(h.audioPlayer.playing().peek());
  EXPECT_DOUBLE_EQ(h.audioGuide.startSeconds().peek(), 2.0);
  EXPECT_EQ(h.timers.pendingCount(), 0U);

  // An output that refuses: not playing, the notes still count from the end of the bar.
  h.audio.refuse = true;
  setOwned(h.state.running, true);
  h.timers.advanceMs(30);
  EXPECT_FALSE(h.audioPlayer.playing().peek());
  EXPECT_DOUBLE_EQ(h.audioGuide.startSeconds().peek(), 2.0);
}

}  // namespace
}  // namespace larkline
