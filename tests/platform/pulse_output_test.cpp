#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio_error.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_player.h"
#include "platform/pulse_tone_output.h"
#include "pulse_test_support.h"
#include "warning_log.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

std::vector<float> sine(double hz, double seconds, double rate = 16000.0, float amplitude = 0.3f) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  for (std::size_t n = 0; n < x.size(); ++n) {
    x[n] =
        amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
  }
  return x;
}

TEST(PulsePlayer, CompletesAfterTheSoundHasPlayed) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  std::optional<PlayEnd> ended;
  const auto start = std::chrono::steady_clock::now();
  player.play(sine(440.0, 1.0), 16000.0, [&](PlayEnd e) { ended = e; });
  EXPECT_TRUE(player.isPlaying());
  EXPECT_EQ(player.playingSinkName(), "lrk_speaker");
  // The deadline only guards against a hang: a loaded machine or a null sink that hands audio
  // over in blocks may finish late, but never early.
  ASSERT_TRUE(runUntil([&] { return ended.has_value(); }, 15s));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(*ended, PlayEnd::Finished);
  EXPECT_GE(took, 950ms);  // not before the second of sound is out
  EXPECT_FALSE(player.isPlaying());
}

TEST(PulsePlayer, StopEndsThePlayWithStoppedAndANewPlayStopsTheOld) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  std::vector<PlayEnd> first, second;
  player.play(sine(440.0, 3.0), 16000.0, [&](PlayEnd e) { first.push_back(e); });
  runFor(200ms);
  player.play(sine(660.0, 3.0), 16000.0, [&](PlayEnd e) { second.push_back(e); });
  EXPECT_TRUE(first.empty());  // never inside the caller's own call
  ASSERT_TRUE(runUntil([&] { return !first.empty(); }, 2s));
  EXPECT_EQ(first, std::vector<PlayEnd>{PlayEnd::Stopped});
  player.stop();
  player.stop();  // nothing plays: harmless
  ASSERT_TRUE(runUntil([&] { return !second.empty(); }, 2s));
  runFor(200ms);
  EXPECT_EQ(second, std::vector<PlayEnd>{PlayEnd::Stopped});
  EXPECT_EQ(first.size(), 1u);
}

TEST(PulsePlayer, SetSinkIdMovesAPlayingStreamAndAppliesToTheNextPlay) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  player.setSinkId("lrk_mic_feed");  // idle: takes effect at the next play
  bool ended = false;
  player.play(sine(440.0, 3.0), 16000.0, [&](PlayEnd) { ended = true; });
  EXPECT_EQ(player.playingSinkName(), "lrk_mic_feed");
  player.setSinkId("lrk_speaker");
  // PipeWire confirms a move before it reports the stream's new device: wait for the report.
  EXPECT_TRUE(runUntil([&] { return player.playingSinkName() == "lrk_speaker"; }, 3s));
  player.setSinkId("default");
  runFor(100ms);
  EXPECT_EQ(player.playingSinkName(), "lrk_speaker");
  player.stop();
  runUntil([&] { return ended; }, 2s);
}

TEST(PulsePlayer, AMoveTheServerRefusesIsLoggedAsAFailureAndKeepsTheRoute) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  bool ended = false;
  player.play(sine(440.0, 3.0), 16000.0, [&](PlayEnd) { ended = true; });
  ASSERT_EQ(player.playingSinkName(), "lrk_speaker");
  const testing::WarningLog log;
  player.setSinkId("no_such_sink");
  EXPECT_TRUE(runUntil([&] { return !log.messages().empty(); }, 10s));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"setSinkId failed: No such entity (no_such_sink)"}));
  EXPECT_EQ(player.playingSinkName(), "lrk_speaker");
  player.stop();
  runUntil([&] { return ended; }, 2s);
}

TEST(PulsePlayer, AMissingDeviceFallsBackToTheDefaultOutput) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  player.setSinkId("no_such_sink");
  std::optional<PlayEnd> ended;
  player.play(sine(440.0, 0.3), 16000.0, [&](PlayEnd e) { ended = e; });
  EXPECT_EQ(player.playingSinkName(), "lrk_speaker");
  ASSERT_TRUE(runUntil([&] { return ended.has_value(); }, 3s));
  EXPECT_EQ(*ended, PlayEnd::Finished);
}

TEST(PulsePlayer, RefusesAnEmptyRecording) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  EXPECT_THROW(player.play({}, 16000.0, [](PlayEnd) {}), AudioError);
  EXPECT_FALSE(player.isPlaying());
}

TEST(PulseToneOutput, FollowsTheChosenOutputAndReturnsToTheDefault) {
  auto pulse = PulseConnection::create();
  ToneOutput tones(pulse);
  EXPECT_FALSE(tones.isOpen());
  auto a = tones.startTone(60.0, "lrk_mic_feed");  // the first tone opens on the chosen device
  EXPECT_EQ(tones.sinkName(), "lrk_mic_feed");
  tones.releaseTone(a);
  a = tones.startTone(62.0, "default");
  // PipeWire confirms a move before it reports the stream's new device: wait for the report.
  EXPECT_TRUE(runUntil([&] { return tones.sinkName() == "lrk_speaker"; }, 3s)) << tones.sinkName();
  tones.releaseTone(a);
  a = tones.startTone(64.0, "no_such_sink");  // cannot be used: the tones stay where they play
  runFor(100ms);
  EXPECT_EQ(tones.sinkName(), "lrk_speaker");
  tones.releaseTone(a);
  const pa_buffer_attr attr = tones.bufferAttributes();
  // Asked: 20 ms of float32 mono at 48 kHz (3840 bytes), refilled in 5 ms steps (960 bytes);
  // the server may grant less, and PipeWire rounds the step up to its smallest quantum (256
  // frames, 1024 bytes).
  EXPECT_GT(attr.tlength, 0u);
  EXPECT_LE(attr.tlength, 3840u);
  EXPECT_LE(attr.minreq, 1024u);
}

TEST(PulseToneOutput, TwoHeldTonesSoundTogetherAndReleasingOneKeepsTheOther) {
  auto pulse = PulseConnection::create();
  std::vector<Chunk> chunks;
  auto capture = openSystemAudio(
      pulse, [&](Chunk c) { chunks.push_back(std::move(c)); }, Language::English);
  ASSERT_TRUE(runUntil([&] { return chunks.size() >= 3; }, 5s));  // the virtual speaker has settled
  const double e5Hz = 659.2551138257398;
  const auto level = [&](std::size_t i, double hz) { return test::amplitudeAt(chunks[i], hz, 16000.0); };
  const auto countFrom = [&](std::size_t first, auto&& pred) {
    std::size_t n = 0;
    for (std::size_t i = first; i < chunks.size(); ++i) n += pred(i) ? 1 : 0;
    return n;
  };
  ToneOutput tones(pulse);
  const auto a4 = tones.startTone(69.0, "default");
  tones.startTone(76.0, "default");
  const auto both = [&](std::size_t i) { return level(i, 440.0) > 0.1 && level(i, e5Hz) > 0.1; };
  const std::size_t started = chunks.size();
  ASSERT_TRUE(runUntil([&] { return countFrom(started, both) >= 3; }, 5s))
      << "both tones never sounded together";
  tones.releaseTone(a4);
  const std::size_t released = chunks.size();
  // 0.01: E5 leaks about 0.003 into the 440 Hz bin of an unwindowed 2048-sample DFT; a sounding
  // A4 reads about 0.2.
  const auto onlyE5 = [&](std::size_t i) { return level(i, 440.0) < 0.01 && level(i, e5Hz) > 0.1; };
  ASSERT_TRUE(runUntil([&] { return countFrom(released, onlyE5) >= 6; }, 5s)) << "E5 did not go on alone";
  capture->stop();
  // Once A4 has gone it does not come back, and E5 never stops.
  std::size_t firstAlone = released;
  while (!onlyE5(firstAlone)) ++firstAlone;
  for (std::size_t i = firstAlone; i < chunks.size(); ++i) {
    EXPECT_TRUE(onlyE5(i)) << "chunk " << i << ": A4 " << level(i, 440.0) << ", E5 " << level(i, e5Hz);
  }
}

// With nothing to play the stream rests (costs no refills); the next tone sounds at once again.
TEST(PulseToneOutput, RestsWhileSilentAndTheNextToneSoundsAgain) {
  auto pulse = PulseConnection::create();
  std::vector<Chunk> chunks;
  auto capture = openSystemAudio(
      pulse, [&](Chunk c) { chunks.push_back(std::move(c)); }, Language::English);
  ASSERT_TRUE(runUntil([&] { return chunks.size() >= 3; }, 5s));
  const auto sounds = [&](std::size_t i) { return test::amplitudeAt(chunks[i], 440.0, 16000.0) > 0.1; };
  ToneOutput tones(pulse);
  for (int round = 0; round < 2; ++round) {
    const std::size_t before = chunks.size();
    const auto voice = tones.startTone(69.0, "default");
    EXPECT_FALSE(tones.isResting()) << "round " << round;
    ASSERT_TRUE(runUntil([&] { return chunks.size() > before && sounds(chunks.size() - 1); }, 5s))
        << "round " << round << ": the tone never sounded";
    tones.releaseTone(voice);
    // The release takes 140 ms, then a buffer of silence.
    EXPECT_TRUE(runUntil([&] { return tones.isResting(); }, 2s)) << "round " << round;
  }
  // Held, it never rests.
  const auto held = tones.startTone(69.0, "default");
  runFor(500ms);
  EXPECT_FALSE(tones.isResting());
  tones.releaseTone(held);
  capture->stop();
}

}  // namespace
}  // namespace larkline
