/*
 * Checks refinePitch, which sharpens a model's rough pitch from the samples around a centre, and
 * refineVoicedFrames, which applies that to a list of frames. Each tone comes from sungTone with a
 * known pitch, so a test can shift the truth by some cents, pass that in as the model's value and
 * measure what error is left. An empty optional means that no refinement was found. Centres are
 * sample positions at 16 kHz, and may fall between two samples.
 */
#include "core/pitch/precise_pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sung_tone.h"

namespace larkline {
namespace {

using testing::midiHz;
using testing::sungTone;

// Signed distance, positive when hz lies above the reference: 880 against 440 gives 1200, one
// octave.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(PrecisePitch, SteadyNotesAcrossTheSingingRangeToWithinACent) {
  // The model's answer is off by up to 40 cents either way; the refinement finds the truth.
  for (int midi = 40; midi <= 84; midi += 4) {
    for (const double detune : {-23.0, 0.0, 8.0, 28.0}) {
      const double truth = midiHz(midi + detune / 100.0);
      const auto x = sungTone([&](double) { return truth; }, 0.5);
      for (const double modelOff : {-40.0, 15.0, 40.0}) {
        const double model = truth * std::exp2(modelOff / 1200.0);
        // Half a second is 8000 samples, so this centre lies mid-tone, far from both ends.
        const auto hz = refinePitch(x, 4000.5, model);
        ASSERT_TRUE(hz.has_value()) << midi << " " << detune << " " << modelOff;
        EXPECT_LT(std::abs(cents(*hz, truth)), 1.0)
            << "MIDI " << midi << detune << " cents, model " << modelOff;
      }
    }
  }
}

TEST(PrecisePitch, FollowsVibratoWithinAFewCents) {
  for (const double rate : {5.0, 7.0}) {
    for (const double depth : {30.0, 100.0}) {  // half of peak to trough, in cents
      const double centreHz = midiHz(62.3);
      const auto curve = [&](double t) {
        return centreHz * std::exp2(depth / 1200.0 * std::sin(2 * std::numbers::pi * rate * t));
      };
      const auto x = sungTone(curve, 1.5);
      double squares = 0;
      int count = 0;
      // Starts and stops 0.2 s inside the tone; the step of 0.016 s is 256 samples.
      for (double t = 0.2; t < 1.3; t += 0.016) {
        const auto hz = refinePitch(x, t * 16000.0, curve(t) * std::exp2(20.0 / 1200.0));
        ASSERT_TRUE(hz.has_value()) << t;
        const double e = cents(*hz, curve(t));
        squares += e * e;
        ++count;
      }
      // The limit is on the root mean square over the whole run, so a single frame may be further
      // off.
      EXPECT_LT(std::sqrt(squares / count), 5.0) << rate << " Hz, " << depth << " cents";
    }
  }
}

TEST(PrecisePitch, KeepsTheModelsValueWhenTheWindowShowsNoPeriod) {
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0F, 0.3F);
  std::vector<float> hiss(8000);
  for (float& v : hiss) v = noise(random);
  EXPECT_FALSE(refinePitch(hiss, 4000.0, 220.0).has_value());
  // A true pitch 90 cents away lies outside the search: the model's octave and note stand.
  const auto x = sungTone([](double) { return midiHz(60.9); }, 0.5);
  EXPECT_FALSE(refinePitch(x, 4000.0, midiHz(60.0)).has_value());
  // Windows that do not fit in the samples, even slid inside by half their span.
  EXPECT_FALSE(refinePitch(x, -200.0, midiHz(60.9)).has_value());
  EXPECT_FALSE(refinePitch(x, static_cast<double>(x.size()) + 200.0, midiHz(60.9)).has_value());
  // At MIDI 40 (82.4 Hz) a period is about 194 samples, so 300 samples hold only one and a half.
  EXPECT_FALSE(refinePitch(std::span(x).first(300), 150.0, midiHz(40.0)).has_value());
  EXPECT_FALSE(refinePitch({}, 0.0, 220.0).has_value());
}

TEST(PrecisePitch, TheNewestFramesOfALiveChunkAreRefinedToo) {
  // One 2048-sample chunk and nothing after it: the last frame's window slides back inside.
  for (const int midi : {40, 52, 64, 76}) {
    const double truth = midiHz(midi + 0.13);
    const auto x = sungTone([&](double) { return truth; }, 0.128);
    ASSERT_EQ(x.size(), 2048U);
    // Centres of frames 0, 6 and 7 at a hop of 256: 7 * 256 + 127.5 = 1919.5, close to the chunk's
    // end.
    for (const double centre : {127.5, 1663.5, 1919.5}) {
      const auto hz = refinePitch(x, centre, truth * std::exp2(25.0 / 1200.0));
      ASSERT_TRUE(hz.has_value()) << "MIDI " << midi << " at " << centre;
      EXPECT_LT(std::abs(cents(*hz, truth)), 1.0) << "MIDI " << midi << " at " << centre;
    }
  }
}

TEST(PrecisePitch, RefinesOnlyVoicedFramesAndNeverByMoreThanSixtyCents) {
  const double truth = midiHz(57.4);
  const auto x = sungTone([&](double) { return truth; }, 1.0);
  std::vector<PitchFrame> frames;
  for (std::size_t u = 0; u < 60; ++u) {
    // Even frames are sharp and odd ones flat, so the correction has to work in both directions.
    const double model = truth * std::exp2((u % 2 == 0 ? 30.0 : -30.0) / 1200.0);
    frames.push_back({model, 0.9, u % 5 != 0, 1.0 + (256.0 * static_cast<double>(u) + 127.5) / 16000.0});
  }
  // The frames are refined in place, so the comparison needs a copy.
  const auto before = frames;
  // The signal starts at input time 1 s.
  refineVoicedFrames(frames, x, 1.0);
  for (std::size_t u = 0; u < frames.size(); ++u) {
    EXPECT_LE(std::abs(cents(frames[u].hz, before[u].hz)), 60.0);
    if (!before[u].voiced) {
      EXPECT_EQ(frames[u], before[u]) << u;
    } else if (u > 2 && u < 57) {
      // Voiced frames near either end are held only to the 60 cent bound above.
      EXPECT_LT(std::abs(cents(frames[u].hz, truth)), 1.0) << u;
    }
    EXPECT_EQ(frames[u].timestamp, before[u].timestamp);
    EXPECT_EQ(frames[u].voiced, before[u].voiced);
  }
}

}  // namespace
}  // namespace larkline
