/*
 * Tests tone synthesis from its parts up to the whole: the numbers designed for a pitch, the
 * envelope, the low-pass filter and the mixer that plays voices built from them. Within a voice
 * the partials are summed, scaled by the envelope and then filtered. Starts and releases are
 * commands that the mixer takes up at the beginning of a render, so voice counts are read only
 * after rendering. Expected values come from closed formulas and from a plain one-voice loop
 * written out here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "core/audio/biquad.h"
#include "core/audio/tone_design.h"
#include "core/audio/tone_envelope.h"
#include "core/audio/tone_mixer.h"

namespace larkline {
namespace {

// At this rate 0.1 s is 4800 samples, in which every multiple of 10 Hz completes whole cycles, as
// amplitudeAt needs for an exact result.
constexpr double kRate = 48000.0;

// Rounds instead of truncating, because a product such as 0.14 * 48000 may land just below the
// whole number and lose a sample.
std::size_t samplesAt(double seconds) { return static_cast<std::size_t>(std::llround(seconds * kRate)); }

// Amplitude of the sinusoid at hz in x, by a single-bin DFT. Exact for components that complete
// whole cycles in x.
double amplitudeAt(std::span<const float> x, double hz, double rate = kRate) {
  std::complex<double> acc = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    acc += static_cast<double>(x[n]) *
           std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
  }
  // A sinusoid of amplitude A adds up to A times half the length, hence the factor 2. This holds
  // strictly between 0 Hz and half the sample rate.
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

// The mixer keeps its state between calls, so successive renders continue the same sound. The last
// block is shorter when the length is no multiple of block: 6240 samples are 48 blocks of 128 and
// one of 96.
std::vector<float> render(ToneMixer& mixer, std::size_t samples, std::size_t block = 128) {
  std::vector<float> out(samples);
  for (std::size_t pos = 0; pos < samples; pos += block) {
    mixer.render(std::span<float>(out).subspan(pos, std::min(block, samples - pos)));
  }
  return out;
}

struct DesignCase {
  double midi;
  double fundamentalHz;
  double cutoffHz;
  std::size_t partials;
  // Frequency of the last partial kept, which also shows where the series was cut: 5 x f0 for note
  // 103, 6 x f0 elsewhere.
  double topPartialHz;
};

// The cutoff is 8 x f0, but at most 8000 Hz: 440 Hz gives 3520, while 1046.5 Hz would give 8372
// and is capped.
TEST(ToneDesign, PartialsAndCutoffFollowThePitch) {
  const DesignCase cases[] = {
      {69, 440.0, 3520.0, 6, 2640.0},
      {96, 2093.0045, 8000.0, 6, 12558.027},     // top of the keyboard strip: the cap applies
      {30, 46.249303, 369.99442, 6, 277.49582},  // bottom of the strip: about 370 Hz
      {83, 987.76660, 7902.1328, 6, 5926.5996},  // the 8 x f0 rule still below the cap
      {84, 1046.5023, 8000.0, 6, 6279.0138},
      {103, 3135.9635, 8000.0, 5, 15679.817},  // above 3000 Hz the sixth partial passes 18 kHz
  };
  for (const auto& c : cases) {
    const ToneDesign d = designTone(c.midi, kRate);
    EXPECT_NEAR(d.fundamentalHz, c.fundamentalHz, 1e-3) << c.midi;
    EXPECT_NEAR(d.cutoffHz, c.cutoffHz, 1e-3) << c.midi;
    // Fatal on a mismatch, since the next check indexes with partialCount - 1, which would wrap
    // around for a count of zero.
    ASSERT_EQ(d.partialCount, c.partials) << c.midi;
    EXPECT_NEAR(d.partialHz[d.partialCount - 1], c.topPartialHz, 1e-2) << c.midi;
    for (std::size_t i = 0; i < d.partialCount; ++i) {
      EXPECT_DOUBLE_EQ(d.partialHz[i], d.fundamentalHz * kTonePartials[i].ratio);
      EXPECT_EQ(d.partialGain[i], kTonePartials[i].gain);
    }
  }
  const ToneDesign a4 = designTone(69, kRate);
  EXPECT_EQ(std::vector<double>(a4.partialHz.begin(), a4.partialHz.end()),
            (std::vector<double>{440, 880, 1320, 1760, 2200, 2640}));
}

// The third partial lies at 6279 Hz; the fourth, at 8372 Hz, would fold back as a false lower
// tone.
TEST(ToneDesign, PartialsAtOrAboveHalfTheSampleRateAreLeftOut) {
  const ToneDesign d = designTone(96, 16000.0);  // 2093 Hz: partials 1..3 lie below 8 kHz
  EXPECT_EQ(d.partialCount, 3u);
}

struct LevelCase {
  double seconds;
  double level;
};

// The level rises in a straight line to p in 5 ms, falls in another to 0.85 p at 100 ms and then
// holds. 52.5 ms is the middle of the fall, hence (1 + 0.85) / 2 = 0.925.
TEST(ToneEnvelope, FollowsAttackDecayAndSustainOnTheSampleClock) {
  const double p = 0.25;
  const LevelCase cases[] = {
      {0.0, 0.0},      {0.0025, p / 2}, {0.005, p},       {0.0525, p * 0.925},
      {0.1, 0.85 * p}, {0.5, 0.85 * p}, {10.0, 0.85 * p}, {0.001, p / 5},
  };
  for (const auto& c : cases) {
    ToneEnvelope env(kRate, ToneSettings{});
    float last = 0.0f;
    // The first call returns the level at time zero, so reaching sample n takes n + 1 calls.
    for (std::size_t n = 0; n <= samplesAt(c.seconds); ++n) last = env.next();
    EXPECT_NEAR(last, c.level, 1e-6) << c.seconds;
  }
}

TEST(ToneEnvelope, ReleaseDuringTheDecayRampsDownWithoutAJump) {
  ToneEnvelope env(kRate, ToneSettings{});
  std::vector<float> levels;
  for (std::size_t n = 0; n < samplesAt(0.010); ++n) levels.push_back(env.next());
  env.release();
  // The decay loses 0.15 x 0.25 = 0.0375 over 95 ms, and 5 ms of it have passed at the release.
  const double expectedStart = 0.25 - 0.0375 * (0.005 / 0.095);  // about 0.248
  EXPECT_NEAR(env.level(), expectedStart, 1e-9);
  while (!env.finished()) levels.push_back(env.next());
  // Index of the first level after the release, which must continue from where the decay stood. A
  // straight line then reaches zero in 120 ms, and the envelope reports its end 20 ms later, at
  // sample 480 + 6720 = 7200.
  const std::size_t r = samplesAt(0.010);
  EXPECT_NEAR(levels[r], expectedStart, 1e-6);
  EXPECT_NEAR(levels[r + samplesAt(0.06)], expectedStart / 2, 1e-6);
  EXPECT_EQ(levels[r + samplesAt(0.12)], 0.0f);
  EXPECT_EQ(levels.size(), r + samplesAt(0.14));  // the voice ends 140 ms after the release
  // The steepest legitimate step is the attack's: peak / (5 ms of samples).
  for (std::size_t n = 1; n < levels.size(); ++n) {
    ASSERT_LE(std::abs(levels[n] - levels[n - 1]), 0.25 / (0.005 * kRate) + 1e-7) << n;
  }
}

// The attack still stands at zero here, yet the release starts from 0.0001.
TEST(ToneEnvelope, ReleaseBeforeAnySoundStartsFromTheFloor) {
  ToneEnvelope env(kRate, ToneSettings{});
  env.release();
  EXPECT_NEAR(env.level(), 0.0001, 1e-12);
  env.release();  // a second release changes nothing
  EXPECT_NEAR(env.next(), 0.0001, 1e-9);
}

// Q is a plain factor here: 0.5 halves the amplitude at the cutoff and 2.0 doubles it. Steady
// input passes unchanged, and the gain vanishes towards half the sample rate.
TEST(Biquad, RbjLowPassHasGainQAtItsCutoff) {
  for (const double q : {0.5, 0.7071, 2.0}) {
    for (const double fc : {370.0, 3520.0, 8000.0}) {
      const auto c = rbjLowPass(fc, q, kRate);
      EXPECT_NEAR(std::abs(c.response(fc, kRate)), q, 1e-9) << fc << " Q " << q;
      EXPECT_NEAR(std::abs(c.response(0.0, kRate)), 1.0, 1e-12);
      EXPECT_LT(std::abs(c.response(kRate / 2 - 1.0, kRate)), 1e-6);
    }
  }
}

TEST(Biquad, FilteredSinesMatchTheAnalyticResponse) {
  // 3520 Hz cutoff (the A4 tone); frequencies chosen to complete whole cycles in 0.1 s.
  const auto coefficients = rbjLowPass(3520.0, 0.5, kRate);
  for (const double hz : {100.0, 440.0, 1760.0, 3520.0, 7000.0, 15000.0}) {
    Biquad filter(coefficients);
    // The first 0.5 s let the filter's start-up response die away; only the last 0.1 s is
    // measured.
    std::vector<float> y(samplesAt(0.6));
    for (std::size_t n = 0; n < y.size(); ++n) {
      y[n] = filter.process(
          static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate)));
    }
    const double measured = amplitudeAt(std::span<const float>(y).last(samplesAt(0.1)), hz);
    const double analytic = std::abs(coefficients.response(hz, kRate));
    EXPECT_NEAR(measured, analytic, 1e-4 + analytic * 1e-4) << hz;
  }
}

// A high tone's capped cutoff of 8000 Hz meets this case at a 16 kHz sample rate. The samples must
// come through bit for bit.
TEST(Biquad, CutoffAtOrAboveNyquistPassesThrough) {
  Biquad filter(rbjLowPass(8000.0, 0.5, 16000.0));
  for (const float x : {0.5f, -1.0f, 0.25f}) EXPECT_EQ(filter.process(x), x);
}

// Magnitude of the web audio platform's "lowpass" biquad, written out from its own formulas:
// there Q is a resonance in decibels, so alpha = sin(w0) / (2 * 10^(Q/20)).
double platformLowPassGain(double hz, double cutoffHz, double qDb, double rate) {
  const double w0 = 2.0 * std::numbers::pi * cutoffHz / rate;
  const double alpha = std::sin(w0) / (2.0 * std::pow(10.0, qDb / 20.0));
  const double cosW0 = std::cos(w0);
  const double b0 = (1.0 - cosW0) / 2.0, b1 = 1.0 - cosW0, b2 = b0;
  const double a0 = 1.0 + alpha, a1 = -2.0 * cosW0, a2 = 1.0 - alpha;
  // One sample of delay at hz, so the return line evaluates the transfer function on the unit
  // circle. Both polynomials stay undivided by a0, which cancels in the quotient.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  return std::abs((b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1));
}

double decibels(double gain) { return 20.0 * std::log10(gain); }

// The two filters read Q differently, so filterQ must carry the converted value, near 10^(0.5/20)
// = 1.06. Handing 0.5 straight to rbjLowPass would give -6 dB at the cutoff instead of +0.5 dB,
// far outside the tolerance.
TEST(ToneDesign, LowPassMatchesThePlatformsResonanceInDecibelsFrom100HzTo8kHz) {
  for (const double rate : {44100.0, 48000.0}) {
    for (const double midi : {30.0, 48.0, 57.0, 69.0, 84.0, 96.0}) {
      const ToneDesign d = designTone(midi, rate);
      const auto filter = rbjLowPass(d.cutoffHz, d.filterQ, rate);
      for (double hz = 100.0; hz <= 8000.0; hz *= 1.25) {
        EXPECT_NEAR(decibels(std::abs(filter.response(hz, rate))),
                    decibels(platformLowPassGain(hz, d.cutoffHz, 0.5, rate)), 0.1)
            << "MIDI " << midi << " at " << hz << " Hz, rate " << rate;
      }
    }
  }
}

TEST(ToneMixer, PartialAmplitudesFollowTheTableThroughThePlatformsFilter) {
  for (const double midi : {57.0, 69.0}) {
    ToneMixer mixer(kRate);
    mixer.startTone(midi);
    const auto out = render(mixer, samplesAt(0.5));
    // The last 0.1 s hold whole cycles of every partial of A3 and A4.
    const auto steady = std::span<const float>(out).last(samplesAt(0.1));
    const auto design = designTone(midi, kRate);
    for (std::size_t i = 0; i < design.partialCount; ++i) {
      const double hz = design.partialHz[i];
      // Sustain level x peak x the partial's share x the filter's gain at that frequency. Attack
      // and decay are over after 0.1 s, so the measured window is steady.
      const double expected =
          0.85 * 0.25 * design.partialGain[i] * platformLowPassGain(hz, design.cutoffHz, 0.5, kRate);
      EXPECT_NEAR(amplitudeAt(steady, hz), expected, expected * 0.002) << "MIDI " << midi << " at " << hz;
    }
    // Nothing between the partials.
    EXPECT_LT(amplitudeAt(steady, 1.5 * design.fundamentalHz), 1e-4) << "MIDI " << midi;
  }
}

// The plain version of one voice: partials from std::sin, same envelope and filter.
std::vector<float> referenceVoice(double midi, std::size_t samples, std::size_t releaseAt) {
  const auto design = designTone(midi, kRate);
  ToneEnvelope env(kRate, ToneSettings{});
  Biquad filter(rbjLowPass(design.cutoffHz, design.filterQ, kRate));
  std::vector<float> out(samples, 0.0f);
  for (std::size_t n = 0; n < samples; ++n) {
    // Released before the sample is computed, as the mixer is released before it renders the block
    // starting at that sample.
    if (n == releaseAt) env.release();
    if (env.finished()) break;
    double sum = 0.0;
    for (std::size_t i = 0; i < design.partialCount; ++i) {
      sum += design.partialGain[i] *
             std::sin(2.0 * std::numbers::pi * design.partialHz[i] * static_cast<double>(n) / kRate);
    }
    // The envelope acts before the filter. The other order would differ while the level is moving,
    // and the sample-for-sample comparison would fail.
    out[n] = filter.process(static_cast<float>(sum * env.next()));
  }
  return out;
}

TEST(ToneMixer, MatchesThePlainVoiceSampleForSample) {
  for (const double midi : {30.0, 69.0, 96.0}) {
    ToneMixer mixer(kRate);
    const auto voice = mixer.startTone(midi);
    // 1.6 s, and a multiple of 128 so that pos meets it exactly. The voice ends at 1.74 s, within
    // the 2 s rendered, which is why none is active afterwards.
    const std::size_t releaseAt = 128 * 600;  // commands take effect at block starts
    std::vector<float> out(samplesAt(2.0));
    // 96 000 samples are exactly 750 blocks, so the fixed length of 128 never runs past the end.
    for (std::size_t pos = 0; pos < out.size(); pos += 128) {
      if (pos == releaseAt) mixer.releaseTone(voice);
      mixer.render(std::span<float>(out).subspan(pos, 128));
    }
    const auto reference = referenceVoice(midi, out.size(), releaseAt);
    for (std::size_t n = 0; n < out.size(); ++n)
      ASSERT_NEAR(out[n], reference[n], 2e-6) << midi << " sample " << n;
    EXPECT_EQ(mixer.activeVoices(), 0u);
  }
}

TEST(ToneMixer, ReleasingOneOfTwoVoicesLeavesTheOtherAtSustain) {
  ToneMixer mixer(kRate);
  const auto a = mixer.startTone(60.0);
  mixer.startTone(67.0);
  render(mixer, samplesAt(0.2));
  EXPECT_EQ(mixer.activeVoices(), 2u);
  mixer.releaseTone(a);
  render(mixer, samplesAt(0.13));
  EXPECT_EQ(mixer.activeVoices(), 2u);  // 130 ms after the release: still ending
  render(mixer, samplesAt(0.02));
  EXPECT_EQ(mixer.activeVoices(), 1u);
  // Neither pitch completes whole cycles in this window, so the tolerances are wider than for A3
  // and A4.
  const auto out = render(mixer, samplesAt(0.5));
  const double g4 = designTone(67.0, kRate).fundamentalHz;
  const double c4 = designTone(60.0, kRate).fundamentalHz;
  const auto filter = rbjLowPass(8.0 * g4, designTone(67.0, kRate).filterQ, kRate);
  EXPECT_NEAR(amplitudeAt(out, g4), 0.85 * 0.25 * std::abs(filter.response(g4, kRate)), 2e-3);
  EXPECT_LT(amplitudeAt(out, c4), 1e-3);
}

TEST(ToneMixer, AFullPoolTakesOverTheQuietestReleasedVoiceButNeverAHeldOne) {
  ToneMixer mixer(kRate, 2);
  const auto a = mixer.startTone(60.0);
  mixer.startTone(62.0);
  mixer.startTone(64.0);  // both voices held: dropped
  render(mixer, 128);
  EXPECT_EQ(mixer.activeVoices(), 2u);
  EXPECT_EQ(mixer.droppedStarts(), 1u);
  // Once the next block has applied this, the voice is under 3 ms into its 140 ms ending. It still
  // fills its place when 65 starts, so 65 has to take it over.
  mixer.releaseTone(a);
  render(mixer, 128);
  const auto d = mixer.startTone(65.0);
  // Long enough for the released voice to have ended by itself: two active voices now mean that 65
  // really sounds.
  render(mixer, samplesAt(0.3));
  EXPECT_EQ(mixer.droppedStarts(), 1u);
  EXPECT_EQ(mixer.activeVoices(), 2u);  // 62 held, 65 took a's place
  mixer.releaseTone(d);
  render(mixer, samplesAt(0.2));
  EXPECT_EQ(mixer.activeVoices(), 1u);
}

TEST(ToneMixer, CommandsBeyondTheQueueWaitAndKeepTheirOrder) {
  // Room for more voices than are started, so only the command queue limits what happens below.
  ToneMixer mixer(kRate, 400);
  std::vector<ToneVoice> voices;
  for (int i = 0; i < 300; ++i) voices.push_back(mixer.startTone(60.0));  // nothing renders meanwhile
  render(mixer, 128);
  EXPECT_EQ(mixer.activeVoices(), 256u);              // the queue's capacity
  // The 44 starts left over fill the queue first, followed by 212 releases; the other 88 releases
  // wait, so the flush below reports false. A release that overtook its start would find no voice,
  // and that tone would never end.
  for (const auto& v : voices) mixer.releaseTone(v);  // sends the waiting starts first
  EXPECT_FALSE(mixer.flushCommands());
  render(mixer, 128);
  // All 300 have started by now, and the voices already released still count while they fade.
  EXPECT_EQ(mixer.activeVoices(), 300u);
  while (!mixer.flushCommands()) render(mixer, 128);
  render(mixer, samplesAt(0.15));
  EXPECT_EQ(mixer.activeVoices(), 0u);  // every release found its voice
}

}  // namespace
}  // namespace larkline
