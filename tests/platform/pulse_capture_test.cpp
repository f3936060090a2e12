#include "platform/pulse_capture.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <numbers>
#include <numeric>
#include <thread>

#include "audio_file.h"
#include "core/audio/biquad.h"
#include "core/audio/tone_design.h"
#include "platform/audio_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_player.h"
#include "platform/pulse_tone_output.h"
#include "pulse_test_support.h"
#include "test_data.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

// Gathers what a capture delivers. The callback keeps a pointer to this object, so it has to
// outlive the capture: the tests declare it first, which destroys it last.
struct Collected {
  std::vector<Chunk> chunks;
  // Joins the chunks into one new vector at every call, so the tests take it once after stopping
  // and then use spans of it.
  std::vector<float> samples() const {
    std::vector<float> all;
    for (const auto& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
  }
  ChunkCallback callback() {
    return [this](Chunk c) { chunks.push_back(std::move(c)); };
  }
};

// The index of the first sample louder than `level` in either direction. If there is none it
// returns the size, so callers check that enough samples follow before taking a part.
std::size_t firstAbove(std::span<const float> x, float level) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > level) return i;
  }
  return x.size();
}

TEST(PulseCapture, ToneOnTheSpeakerComesBackFromItsMonitorWithThePartialTable) {
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openSystemAudio(pulse, got.callback(), Language::English);
  EXPECT_EQ(capture->sourceName(), "lrk_speaker.monitor");
  ToneOutput tones(pulse);
  const ToneVoice voice = tones.startTone(69.0, "default");
  EXPECT_EQ(tones.sinkName(), "lrk_speaker");
  // About 4 s: the virtual speaker hands its audio over in blocks of up to 2 s, so the tone may
  // start late in what arrives first.
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 32; }, 12s));
  tones.releaseTone(voice);
  capture->stop();

  const auto x = got.samples();
  const std::size_t onset = firstAbove(x, 0.01f);
  // Has to hold before the part is taken below: a subspan reaching past the end is undefined. It
  // also catches a tone that never came, as the onset is then the size itself.
  ASSERT_LT(onset + 16000 + 3200, x.size()) << "the tone did not arrive";
  // One second at the sustain level, from 0.2 s after the onset (past the 100 ms decay).
  const auto steady = std::span<const float>(x).subspan(onset + 3200, 16000);
  // Searches 430 to 450 Hz in steps of 0.05 Hz, and the peak has to lie within 1 Hz of 440, the
  // pitch of note 69.
  EXPECT_NEAR(test::peakFrequency(steady, 16000.0, 430.0, 450.0, 0.05), 440.0, 1.0);

  const double rate = 48000.0;  // the virtual speaker's rate, at which the tone was rendered
  const auto design = designTone(69.0, rate);
  const auto filter = rbjLowPass(design.cutoffHz, design.filterQ, rate);
  const double fundamental = test::amplitudeAt(steady, 440.0, 16000.0);
  // The expected level is 0.85 times 0.25, or 0.2125, reduced by what the low-pass lets through at
  // 440 Hz.
  EXPECT_NEAR(fundamental, 0.85 * 0.25 * std::abs(filter.response(440.0, rate)), 0.01);
  // Starts at 1 because partial 0 is the fundamental, to which the others are compared.
  for (std::size_t i = 1; i < design.partialCount; ++i) {
    const double hz = design.partialHz[i];
    // Both the partial and the fundamental went through the filter, so the designed gain is scaled
    // by the ratio of the filter's responses at the two frequencies.
    const double expectedRatio =
        design.partialGain[i] * std::abs(filter.response(hz, rate)) / std::abs(filter.response(440.0, rate));
    // 2 % of the ratio plus a fixed 0.001: a ratio of 0.5 may be off by 0.011, one of 0.01 by
    // 0.0012. Without the fixed part, very weak partials would fail on noise alone.
    EXPECT_NEAR(test::amplitudeAt(steady, hz, 16000.0) / fundamental, expectedRatio,
                0.02 * expectedRatio + 0.001)
        << hz << " Hz";
  }
}

TEST(PulsePlayer, ARepeatedSoundGoesOnFromItsRepeatPointAtItsOwnRateUntilStopped) {
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openSystemAudio(pulse, got.callback(), Language::English);
  // An intro heard once (660 Hz), then a 0.3 s pass (440 Hz) repeated, at a rate of its own.
  const double rate = 44100.0;
  const auto tone = [rate](double hz, double seconds) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t n = 0; n < x.size(); ++n) {
      x[n] = 0.3F * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate));
    }
    return x;
  };
  std::vector<float> sound = tone(660.0, 0.2);
  const std::size_t repeatFrom = sound.size();
  const std::vector<float> pass = tone(440.0, 0.3);
  sound.insert(sound.end(), pass.begin(), pass.end());
  Player player(pulse);
  std::optional<PlayEnd> ended;
  QCoro::waitFor(player.playAsync(
      std::move(sound), rate, [&](PlayEnd e) { ended = e; }, repeatFrom));
  // About 4 s: the virtual speaker hands its audio over in blocks of up to 2 s.
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 32; }, 12s));
  EXPECT_FALSE(ended.has_value());  // ten times the sound's length, still playing
  player.stop();
  ASSERT_TRUE(runUntil([&] { return ended.has_value(); }, 2s));
  EXPECT_EQ(*ended, PlayEnd::Stopped);
  capture->stop();

  const auto x = got.samples();
  const std::size_t onset = firstAbove(x, 0.01F);
  ASSERT_LT(onset + 3 * 16000, x.size()) << "the sound did not arrive";
  const auto at = [&](double from, double seconds) {
    return std::span<const float>(x).subspan(onset + static_cast<std::size_t>(from * 16000),
                                             static_cast<std::size_t>(seconds * 16000));
  };
  EXPECT_NEAR(test::peakFrequency(at(0.02, 0.16), 16000.0, 400.0, 700.0, 1.0), 660.0, 3.0);
  // Pass after pass without a gap: every 0.25 s holds the pass's tone at its level.
  for (double from = 0.25; from < 2.75; from += 0.25) {
    EXPECT_NEAR(test::peakFrequency(at(from, 0.25), 16000.0, 400.0, 700.0, 1.0), 440.0, 3.0) << from;
    EXPECT_GT(test::amplitudeAt(at(from, 0.25), 440.0, 16000.0), 0.2) << from;
  }
}

// The lag (in samples, 0..maxLag) at which `late` best matches `early`, and the normalised
// correlation there over the whole overlap.
std::pair<std::size_t, double> bestLag(std::span<const float> early, std::span<const float> late,
                                       std::size_t maxLag) {
  // The search compares only the first 48000 samples, 3 s at 16 kHz, which keeps trying thousands
  // of lags affordable.
  const std::size_t probe = std::min<std::size_t>(early.size(), 48000);
  std::size_t best = 0;
  // Lower than any product sum that can occur, so the first lag is taken even when its sum is
  // negative.
  double bestDot = -1e300;
  // The second condition keeps the probe inside `late`. If `late` is shorter than the probe, no
  // lag is tried and the result stays at lag 0.
  for (std::size_t lag = 0; lag <= maxLag && lag + probe <= late.size(); ++lag) {
    double dot = 0.0;
    for (std::size_t i = 0; i < probe; ++i) dot += static_cast<double>(early[i]) * late[i + lag];
    if (dot > bestDot) {
      bestDot = dot;
      best = lag;
    }
  }
  const std::size_t n = std::min(early.size(), late.size() - best);
  double dot = 0.0, ee = 0.0, ll = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    dot += static_cast<double>(early[i]) * late[i + best];
    ee += static_cast<double>(early[i]) * early[i];
    ll += static_cast<double>(late[i + best]) * late[i + best];
  }
  // Dividing by both energies removes the loudness: the same shape at half the level still gives
  // 1.
  return {best, dot / std::sqrt(ee * ll)};
}

// Plays a recorded melody through the whole path, from 16 kHz up to the device's rate and back
// down, and requires the shape of the signal to survive it.
TEST(PulseCapture, MelodyPlayedIntoTheMicrophoneComesBackAt16kHz) {
  const auto melody = testing::read16kMono(testing::melodyPath("flute.wav"));
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openMicrophone(pulse, got.callback(), "default", false);
  EXPECT_EQ(capture->sourceName(), "lrk_mic");
  EXPECT_EQ(capture->inputRate(), 48000.0);
  // A virtual device starts in long blocks until a stream asks for less; let it settle.
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 3; }, 5s));
  Player player(pulse);
  // The feed is the playing side of the virtual microphone: what goes in here is what lrk_mic
  // records.
  player.setSinkId("lrk_mic_feed");
  std::optional<PlayEnd> ended;
  player.play(melody, 16000.0, [&](PlayEnd e) { ended = e; });
  EXPECT_EQ(player.playingSinkName(), "lrk_mic_feed");
  ASSERT_TRUE(runUntil([&] { return ended.has_value(); }, 15s));
  EXPECT_EQ(*ended, PlayEnd::Finished);
  // The player's end does not mean that the last samples have passed through the capture, so the
  // recording goes on for half a second more.
  runFor(500ms);
  capture->stop();

  for (const auto& chunk : got.chunks) ASSERT_EQ(chunk.size(), kChunkLength);
  const auto x = got.samples();
  // The sizes are unsigned, so with a shorter recording the subtraction below would wrap round to
  // a huge maximum lag.
  ASSERT_GT(x.size(), melody.size());
  const auto [lag, correlation] = bestLag(melody, x, x.size() - melody.size());
  EXPECT_GT(correlation, 0.97) << "at lag " << lag;
  // Only after a failure: saves the recording and prints the match for each half second, 8000
  // samples, so that a gap or a slip in time can be told from a signal that is wrong throughout.
  if (correlation <= 0.97) {
    const std::string out = std::string(LARKLINE_BINARY_DIR) + "/pulse-fixture/melody-captured.wav";
    testing::writeMonoWav(out, x, 16000);
    ADD_FAILURE() << "captured signal written to " << out;
    for (std::size_t s0 = 0; s0 + 8000 <= melody.size() && lag + s0 + 8000 <= x.size(); s0 += 8000) {
      double d = 0, e = 0, l = 0;
      for (std::size_t i = s0; i < s0 + 8000; ++i) {
        d += double(melody[i]) * x[i + lag];
        e += double(melody[i]) * melody[i];
        l += double(x[i + lag]) * x[i + lag];
      }
      // The tiny addend keeps a silent segment from dividing zero by zero. The two levels beside
      // it show which side was silent.
      std::cout << "segment " << s0 / 8000 << ": " << d / std::sqrt(e * l + 1e-30) << " rms "
                << std::sqrt(e / 8000) << " / " << std::sqrt(l / 8000) << '\n';
    }
  }
}

TEST(PulseCapture, AStereoSourceArrivesAsTheAverageOfItsChannels) {
  // Left: 500 Hz at 0.5, right: silence; mono capture must show 0.25.
  const std::string wav = std::string(LARKLINE_BINARY_DIR) + "/pulse-fixture/left-only.wav";
  // sox writes the test file, and a result other than 0, such as a missing sox, stops the test
  // here instead of failing later for an unclear reason.
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 32 -e floating-point '" + wav +
                         "' synth 3 sine 500 remix 1v0.5 1v0 2>/dev/null")
                            .c_str()),
            0);
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openMicrophone(pulse, got.callback(), "lrk_mic", false);
  // paplay runs until the file has been played, so it gets a thread of its own while this one goes
  // on waiting for chunks.
  std::thread play([&] { test::run("paplay -d lrk_mic_feed '" + wav + "'"); });
  runUntil([&] { return got.chunks.size() >= 26; }, 8s);
  play.join();
  capture->stop();
  const auto x = got.samples();
  const std::size_t onset = firstAbove(x, 0.05f);
  ASSERT_LT(onset + 8000 + 8000, x.size());
  // The average of 0.5 and silence is 0.25. Taking only the left channel would give 0.5, and only
  // the right one nothing. The first half second after the onset is skipped and the next one
  // measured.
  EXPECT_NEAR(test::amplitudeAt(std::span<const float>(x).subspan(onset + 8000, 8000), 500.0, 16000.0), 0.25,
              0.01);
}

// The virtual speaker's sound looped into the microphone 60 ms late, as a speaker beside a
// microphone would be; unloaded again at the end.
class SpeakerToMicrophoneLoop {
 public:
  // atoi gives 0 when pactl printed no number, so 0 stands for a loop that was not loaded, and the
  // destructor then leaves the server alone.
  SpeakerToMicrophoneLoop()
      : module_(std::atoi(test::pactl("load-module module-loopback source=lrk_speaker.monitor "
                                      "sink=lrk_mic_feed latency_msec=60 source_dont_move=true "
                                      "sink_dont_move=true")
                              .c_str())) {}
  ~SpeakerToMicrophoneLoop() {
    if (module_ > 0) test::pactl("unload-module " + std::to_string(module_));
  }
  SpeakerToMicrophoneLoop(const SpeakerToMicrophoneLoop&) = delete;
  SpeakerToMicrophoneLoop& operator=(const SpeakerToMicrophoneLoop&) = delete;
  bool loaded() const { return module_ > 0; }

 private:
  int module_;
};

// Another program plays a loud tone on the speaker while a melody is sung into the
// microphone: with echo cancellation the tone is cancelled in what the capture delivers,
// without it the signal is the raw one.
TEST(PulseCapture, EchoCancellationTakesWhatTheSpeakerPlaysOutOfTheMicrophone) {
  constexpr double kToneHz = 1108.73;
  const std::string folder = std::string(LARKLINE_BINARY_DIR) + "/pulse-fixture";
  const std::string toneWav = folder + "/loud-tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 -b 32 -e floating-point '" + toneWav + "' synth 7 sine " +
                         std::to_string(kToneHz) + " vol 0.5 2>/dev/null")
                            .c_str()),
            0);
  const std::string melody = testing::melodyPath("flute.wav");
  SpeakerToMicrophoneLoop loop;
  ASSERT_TRUE(loop.loaded());
  auto pulse = PulseConnection::create();

  // Keyed by whether echo cancellation was on, so that the two levels can be compared after the
  // loop.
  std::map<bool, double> toneLevel;
  for (const bool on : {false, true}) {
    Collected got;
    auto capture = openMicrophone(pulse, got.callback(), "default", on);
    ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 3; }, 5s));
    // Chunks received while the capture settled are not part of the test, so the times below count
    // from this sample.
    const std::size_t start = got.samples().size();
    std::thread tone([&] { test::run("paplay -d lrk_speaker '" + toneWav + "'"); });
    std::thread singer([&] { test::run("paplay -d lrk_mic_feed '" + melody + "'"); });
    // 2.5 s past the start (the canceller's 2 s and some slack for the servers) to 6 s.
    const bool enough = runUntil([&] { return got.chunks.size() * kChunkLength >= start + 6 * 16000; }, 15s);
    tone.join();
    singer.join();
    capture->stop();
    ASSERT_TRUE(enough);
    const auto x = got.samples();
    // Skips 40000 samples, 2.5 s, and takes 56000, 3.5 s. Together that is the 96000 samples past
    // the start that the wait above asked for, so the window fits exactly.
    const auto window = std::span<const float>(x).subspan(start + 40000, 3 * 16000 + 8000);
    toneLevel[on] = test::amplitudeAt(window, kToneHz, 16000.0);
  }
  // Without this check a loop that carried no tone would leave both levels near zero, and the
  // ratio below would mean nothing.
  ASSERT_GT(toneLevel[false], 0.05) << "the loop did not carry the tone into the microphone";
  std::cout << "tone through the loop: " << toneLevel[false] << " raw, " << toneLevel[true] << " cancelled ("
            << 20.0 * std::log10(toneLevel[false] / toneLevel[true]) << " dB)\n";
  // 25 dB is a factor of about 17.8: a raw level of 0.1 has to fall to 0.0056 or lower.
  EXPECT_GE(20.0 * std::log10(toneLevel[false] / toneLevel[true]), 25.0)
      << "tone at " << toneLevel[false] << " raw, " << toneLevel[true] << " cancelled";
}

// The reference is part of the capture: when its output goes away, the capture ends as it
// does when its microphone goes away, rather than passing the echo on unnoticed.
TEST(PulseCapture, RemovingTheEchoReferencesOutputEndsTheCapture) {
  auto pulse = PulseConnection::create();
  // A temporary output that serves only as the echo reference. It can be removed in the middle of
  // the capture without touching the microphone or the usual speaker.
  const std::string module = test::pactl(
      "load-module module-null-sink sink_name=lrk_tmp_speaker format=float32le rate=48000 channels=2");
  const int moduleIndex = std::atoi(module.c_str());
  ASSERT_GT(moduleIndex, 0) << module;
  Collected got;
  std::optional<std::string> endedBecause;
  // The microphone named here stays in place throughout; the last argument names the output whose
  // sound is the reference. An end reported below can therefore come only from losing the
  // reference.
  auto capture = openMicrophone(
      pulse, got.callback(), "lrk_mic", true, [&](const std::string& reason) { endedBecause = reason; },
      "lrk_tmp_speaker");
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 2; }, 5s));
  test::pactl("unload-module " + std::to_string(moduleIndex));
  ASSERT_TRUE(runUntil([&] { return endedBecause.has_value(); }, 5s));
  EXPECT_NE(endedBecause->find("input ended"), std::string::npos) << *endedBecause;
  const std::size_t count = got.chunks.size();
  // More than two chunk lengths, so a capture still running would have delivered something.
  runFor(300ms);
  EXPECT_EQ(got.chunks.size(), count);
}

TEST(PulseCapture, EchoCancellationWithAnOutputThatDoesNotExistFails) {
  auto pulse = PulseConnection::create();
  try {
    openMicrophone(
        pulse, [](Chunk) {}, "default", true, {}, "no_such_sink");
    // Reached only if no error was thrown. FAIL does not throw an AudioError, so the handler below
    // cannot mistake it for the expected failure.
    FAIL() << "opened echo cancellation without its reference";
  } catch (const AudioError& e) {
    // The prefix tells a missing reference from a missing microphone, whose message starts with
    // "input device".
    EXPECT_STREQ(e.what(), "echo cancellation: output device not found: no_such_sink");
  }
}

TEST(PulseCapture, FirstChunkArrivesAfter128msOfInputAndChunksKeepComing) {
  auto pulse = PulseConnection::create();
  Collected got;
  const auto opened = std::chrono::steady_clock::now();
  auto capture = openMicrophone(pulse, got.callback(), "", false);
  ASSERT_TRUE(runUntil([&] { return !got.chunks.empty(); }, 3s));
  const auto firstAfter = std::chrono::steady_clock::now() - opened;
  EXPECT_GE(firstAfter, 120ms);  // 2048 outputs need 128 ms of input (a little less from buffering)
  // Eight more chunks are about one second of sound, so 3 s leaves ample room. A capture that
  // stopped after its first chunk fails here.
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 9; }, 3s));
  EXPECT_EQ(capture->droppedChunks(), 0u);
}

// Our paused record streams; PipeWire lists streams of its own among the source outputs.
std::size_t corkedStreamsOfOurs() {
  const std::string outputs = test::run("LC_ALL=C pactl list source-outputs");
  std::size_t corked = 0;
  for (std::size_t at = outputs.find("Source Output #"); at != std::string::npos;) {
    // The search starts one character on, or it would find the current heading again and the loop
    // would never end.
    const std::size_t next = outputs.find("Source Output #", at + 1);
    // For the last block there is no next heading, and npos as the length takes the rest of the
    // text.
    const std::string block = outputs.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (block.find("Corked: yes") != std::string::npos && block.find("Larkline") != std::string::npos)
      ++corked;
    at = next;
  }
  return corked;
}

// With echo cancellation the canceller's reference pauses and resumes with the microphone.
class PulseCaptureEither : public ::testing::TestWithParam<bool> {};
// Runs every test of this fixture twice, with the parameter as the echo cancellation switch. The
// names end in Off and On, so a failure shows which of the two it was.
INSTANTIATE_TEST_SUITE_P(EchoCancellation, PulseCaptureEither, ::testing::Values(false, true),
                         [](const auto& testInfo) { return testInfo.param ? "On" : "Off"; });

TEST_P(PulseCaptureEither, SuspendDeliversNothingCapturedMeanwhile) {
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openMicrophone(pulse, got.callback(), "lrk_mic", GetParam());
  ToneOutput tones(pulse);
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 2; }, 3s));
  capture->suspend();
  EXPECT_TRUE(capture->suspended());
  // Both the microphone's stream and, with echo cancellation, its reference are paused.
  EXPECT_EQ(corkedStreamsOfOurs(), GetParam() ? 2U : 1U);
  runFor(100ms);  // chunks finished before the suspension may still be on their way
  const std::size_t before = got.chunks.size();
  // A 1 kHz tone sounds only while the capture is suspended.
  const auto voice = tones.startTone(83.21309485364912, "lrk_mic_feed");  // 1000 Hz
  EXPECT_EQ(tones.sinkName(), "lrk_mic_feed");
  runFor(600ms);
  tones.releaseTone(voice);
  runFor(400ms);
  // Nothing arrived while suspended, although the tone was sounding for most of that time.
  EXPECT_EQ(got.chunks.size(), before);
  capture->resume();
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= before + 4; }, 3s));
  EXPECT_EQ(corkedStreamsOfOurs(), 0U);
  capture->stop();
  // Looks only at chunks delivered after resuming. Sound that had been held back during the pause
  // and handed over late would show here as the 1 kHz tone.
  for (std::size_t i = before; i < got.chunks.size(); ++i) {
    EXPECT_LT(test::amplitudeAt(got.chunks[i], 1000.0, 16000.0), 0.002) << "chunk " << i;
  }
}

TEST_P(PulseCaptureEither, StopDeliversNoFurtherChunkAndMayBeRepeated) {
  auto pulse = PulseConnection::create();
  Collected got;
  auto capture = openMicrophone(pulse, got.callback(), "default", GetParam());
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 2; }, 3s));
  capture->stop();
  const std::size_t count = got.chunks.size();
  // About three chunk lengths, so a capture that went on in spite of the stop would be noticed.
  runFor(400ms);
  EXPECT_EQ(got.chunks.size(), count);
  // A second stop has to be harmless, while suspending a stopped capture is an error and throws.
  capture->stop();
  EXPECT_THROW(capture->suspend(), AudioError);
}

TEST(PulseCapture, ACaptureMayBeDestroyedFromItsOwnChunkCallback) {
  auto pulse = PulseConnection::create();
  std::unique_ptr<Capture> capture;
  int calls = 0;
  capture = openMicrophone(
      pulse,
      [&](Chunk) {
        // Counts first and resets last: after the reset the capture that made this call is gone,
        // so the lambda touches nothing more.
        ++calls;
        capture.reset();
      },
      "default", false);
  ASSERT_TRUE(runUntil([&] { return capture == nullptr; }, 3s));
  runFor(300ms);
  // One call only: further chunks that were already waiting must not reach the callback of a
  // destroyed capture.
  EXPECT_EQ(calls, 1);
}

TEST(PulseCapture, AMissingDeviceFailsInsteadOfFallingBack) {
  auto pulse = PulseConnection::create();
  try {
    openMicrophone(
        pulse, [](Chunk) {}, "no_such_source", false);
    FAIL() << "opened a device that does not exist";
  } catch (const AudioError& e) {
    // A named device that is missing has to be an error. Quietly opening the default instead would
    // record from a microphone the user did not choose.
    EXPECT_STREQ(e.what(), "input device not found: no_such_source");
  }
}

// Makes an output's monitor the server's default input, as a server does on a computer
// without a microphone, and puts the virtual microphone back afterwards.
class DefaultInputIsAMonitor {
 public:
  // Changes the default of the whole server, not of one connection, so the destructor has to put
  // it back or later tests would find no microphone.
  DefaultInputIsAMonitor() { test::pactl("set-default-source lrk_speaker.monitor"); }
  ~DefaultInputIsAMonitor() { test::pactl("set-default-source lrk_mic"); }
  DefaultInputIsAMonitor(const DefaultInputIsAMonitor&) = delete;
  DefaultInputIsAMonitor& operator=(const DefaultInputIsAMonitor&) = delete;
};

TEST(PulseCapture, AnOutputsMonitorIsNeverOpenedAsTheMicrophone) {
  struct Case {
    const char* name;
    bool defaultIsMonitor;
    std::string deviceId;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"default is a monitor", true, "default",
       "no microphone: the default input is what an output plays (lrk_speaker.monitor)"},
      {"empty id is the default", true, "",
       "no microphone: the default input is what an output plays (lrk_speaker.monitor)"},
      {"a monitor named as the input", false, "lrk_speaker.monitor",
       "no microphone: lrk_speaker.monitor is what an output plays"},
  };
  auto pulse = PulseConnection::create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built only for the cases that need it and destroyed at the end of each round, which restores
    // the default. That also happens when FAIL leaves the test early.
    std::optional<DefaultInputIsAMonitor> noMicrophone;
    if (c.defaultIsMonitor) noMicrophone.emplace();
    // The server's list of recording streams as text, compared after the failure. It shows that
    // the monitor was refused before a stream was opened, not opened and closed again.
    const std::string recordingBefore = test::pactl("list short source-outputs");
    try {
      openMicrophone(
          pulse, [](Chunk) {}, c.deviceId, false);
      FAIL() << "opened an output's monitor as the microphone";
    } catch (const NoMicrophoneError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(test::pactl("list short source-outputs"), recordingBefore);  // no stream was opened
  }
  // The microphone itself still opens once it is the default again.
  Collected got;
  // Shows that the refusals left the connection usable, and that the default was put back.
  auto capture = openMicrophone(pulse, got.callback(), "default", false);
  EXPECT_EQ(capture->sourceName(), "lrk_mic");
}

TEST(PulseCapture, UnloadingTheChosenInputEndsTheCaptureAndIsReported) {
  auto pulse = PulseConnection::create();
  // A second source fed from the same virtual microphone. It can be unloaded during the capture
  // while lrk_mic stays in place for the other tests.
  const std::string module = test::pactl(
      "load-module module-remap-source source_name=lrk_tmp_mic master=lrk_mic_feed.monitor "
      "source_properties=device.description=Temporary_Microphone");
  const int moduleIndex = std::atoi(module.c_str());
  ASSERT_GT(moduleIndex, 0) << module;
  int changes = 0;
  auto watch = pulse->watchDeviceChanges([&] { ++changes; });
  Collected got;
  std::optional<std::string> endedBecause;
  auto capture = openMicrophone(pulse, got.callback(), "lrk_tmp_mic", false,
                                [&](const std::string& reason) { endedBecause = reason; });
  ASSERT_TRUE(runUntil([&] { return got.chunks.size() >= 2; }, 3s));
  runFor(100ms);
  // Loading the source and opening the capture may cause change notices of their own. They get 100
  // ms to arrive and are then discarded, so the wait below counts only what follows the unloading.
  changes = 0;
  test::pactl("unload-module " + std::to_string(moduleIndex));
  // The device change and the capture's end are reported separately, so the wait asks for both and
  // does not depend on which comes first.
  ASSERT_TRUE(runUntil([&] { return changes > 0 && endedBecause.has_value(); }, 3s));
  EXPECT_EQ(*endedBecause, "the input device went away");
  const std::size_t count = got.chunks.size();
  runFor(300ms);
  EXPECT_EQ(got.chunks.size(), count);
  capture->stop();  // harmless after the end
}

}  // namespace
}  // namespace larkline
