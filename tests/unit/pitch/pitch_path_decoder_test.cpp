#include "core/pitch/pitch_path_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace larkline {
namespace {

constexpr std::size_t kClasses = 200;
constexpr double kThreshold = 0.4;

// Centres 33 cents apart from 46.875 Hz, like the model's.
PitchClasses syntheticClasses() {
  PitchClasses classes;
  for (std::size_t c = 0; c < kClasses; ++c)
    classes.centresHz.push_back(46.875 * std::pow(2.0, 33.0 * static_cast<double>(c) / 1200.0));
  classes.halfWidth = 9;
  classes.epsilon = 1e-8;
  return classes;
}

// A distribution with a peak of the given width (in classes) at `centre`, and optionally a
// stronger second peak: what the model gives for a frame that jumps an octave.
std::vector<float> peakAt(double centre, double width = 1.2, double spikeCentre = -1.0) {
  std::vector<float> p(kClasses);
  double total = 0;
  for (std::size_t c = 0; c < kClasses; ++c) {
    const double d = (static_cast<double>(c) - centre) / width;
    double v = std::exp(-0.5 * d * d);
    if (spikeCentre >= 0) {
      const double s = (static_cast<double>(c) - spikeCentre) / width;
      v = 0.35 * v + std::exp(-0.5 * s * s);
    }
    p[c] = static_cast<float>(v);
    total += v;
  }
  for (float& v : p) v = static_cast<float>(v / total);
  return p;
}

PitchFrame frameAt(std::size_t index, double confidence, const PitchClasses& classes,
                   std::span<const float> p) {
  PitchFrame f;
  f.timestamp = 0.016 * static_cast<double>(index) + 0.008;
  f.confidence = confidence;
  if (!p.empty()) {
    const auto peak = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
    f.hz = classes.pitchAround(p, peak);
  }
  f.voiced = !p.empty() && confidence >= kThreshold;
  return f;
}

struct Input {
  PitchFrame frame;
  std::vector<float> probabilities;
};

std::vector<PitchFrame> decodeAll(const std::vector<Input>& inputs, std::size_t lag) {
  PitchPathDecoder decoder(syntheticClasses(), {.confidenceThreshold = kThreshold, .lagFrames = lag});
  std::vector<PitchFrame> out;
  for (const auto& in : inputs) decoder.push(in.frame, in.probabilities, out);
  decoder.flush(out);
  EXPECT_EQ(decoder.heldFrames(), 0u);
  return out;
}

double cents(double a, double b) { return 1200.0 * std::log2(a / b); }

TEST(PitchPathDecoder, AFrameOrTwoAnOctaveAwayFollowTheVoiceInstead) {
  const PitchClasses classes = syntheticClasses();
  // A slow glide from class 80 to 95 with spikes 36 classes (an octave) up at frames 20, 40-41,
  // and a fifth (21 classes) down at frame 60.
  std::vector<Input> inputs;
  std::vector<double> truth;
  for (std::size_t i = 0; i < 80; ++i) {
    const double centre = 80.0 + 15.0 * static_cast<double>(i) / 79.0;
    double spike = -1.0;
    if (i == 20 || i == 40 || i == 41) spike = centre + 36.0;
    if (i == 60) spike = centre - 21.0;
    const auto p = peakAt(centre, 1.2, spike);
    inputs.push_back({frameAt(i, spike >= 0 ? 0.55 : 0.9, classes, p), p});
    truth.push_back(classes.pitchAround(peakAt(centre), static_cast<std::size_t>(std::lround(centre))));
  }
  for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
    const auto out = decodeAll(inputs, lag);
    ASSERT_EQ(out.size(), inputs.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(out[i].voiced) << i;
      EXPECT_LT(std::abs(cents(out[i].hz, truth[i])), 30.0) << "lag " << lag << " frame " << i;
      EXPECT_EQ(out[i].timestamp, inputs[i].frame.timestamp);
      EXPECT_EQ(out[i].confidence, inputs[i].frame.confidence);
    }
    // Without decoding the spikes are there.
    EXPECT_GT(std::abs(cents(inputs[20].frame.hz, truth[20])), 1000.0);
  }
}

TEST(PitchPathDecoder, ARealLeapIsFollowedAndASteadyPathKeepsTheModelsOwnPitch) {
  const PitchClasses classes = syntheticClasses();
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < 30; ++i) {
    const double centre = i < 15 ? 70.3 : 90.6;  // a leap of 20 classes held for 15 frames
    const auto p = peakAt(centre);
    inputs.push_back({frameAt(i, 0.9, classes, p), p});
  }
  for (const std::size_t lag : {std::size_t{1}, std::size_t{4}, kWholePhraseLag}) {
    const auto out = decodeAll(inputs, lag);
    ASSERT_EQ(out.size(), inputs.size());
    // Away from the leap each frame's own peak is on the best path, so its pitch is exactly
    // the engine's; the two frames at the leap may take a neighbouring class, whose window
    // still holds the same peak.
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i == 14 || i == 15) {
        EXPECT_LT(std::abs(cents(out[i].hz, inputs[i].frame.hz)), 5.0) << "lag " << lag << " frame " << i;
      } else {
        EXPECT_EQ(out[i], inputs[i].frame) << "lag " << lag << " frame " << i;
      }
    }
  }
}

// Two peaks in one distribution: `share` of the mass in a broad peak at `broad` (the width a
// sung attack has), the rest in a sharp one at `sharp`.
std::vector<float> broadAndSharp(double broad, double share, double sharp) {
  std::vector<float> p(kClasses);
  double total = 0;
  for (std::size_t c = 0; c < kClasses; ++c) {
    const double b = (static_cast<double>(c) - broad) / 2.0, s = (static_cast<double>(c) - sharp) / 0.5;
    p[c] = static_cast<float>(share * std::exp(-0.5 * b * b) / 2.0 +
                              (1.0 - share) * std::exp(-0.5 * s * s) / 0.5);
    total += p[c];
  }
  for (float& v : p) v = static_cast<float>(v / total);
  return p;
}

// The model's attack of a note after a change (voice_oohs at 5.0 s): the right octave spread over a
// few classes, and for four frames a sharp peak an octave below holding about half the mass.
// Class by class the sharp peak wins; by its mass within a semitone the right octave does.
TEST(PitchPathDecoder, AnAttackWhoseRightOctaveIsSpreadOutBeatsASharpPeakAnOctaveBelow) {
  const PitchClasses classes = syntheticClasses();
  std::vector<Input> inputs;
  const auto add = [&](std::vector<float> p, double confidence) {
    inputs.push_back({frameAt(inputs.size(), confidence, classes, p), std::move(p)});
  };
  for (int i = 0; i < 6; ++i) add(peakAt(78.0), 0.98);  // the note before
  add(broadAndSharp(96.0, 0.94, 60.0), 0.58);
  add(broadAndSharp(96.0, 0.96, 60.0), 0.75);
  const double octaveBelow[][2] = {{0.50, 0.25}, {0.30, 0.54}, {0.45, 0.45}, {0.55, 0.32}};  // share, conf.
  for (const auto& [share, confidence] : octaveBelow) add(broadAndSharp(93.0, share, 57.0), confidence);
  for (int i = 0; i < 10; ++i) add(peakAt(93.0), 0.95);
  const std::size_t attack = 6;
  // Without decoding, frames of the attack read an octave low.
  EXPECT_LT(cents(inputs[attack + 3].frame.hz, classes.centresHz[93]), -1100.0);
  for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
    const auto out = decodeAll(inputs, lag);
    ASSERT_EQ(out.size(), inputs.size());
    for (std::size_t i = attack; i < out.size(); ++i) {
      if (out[i].voiced)
        EXPECT_LT(std::abs(cents(out[i].hz, classes.centresHz[93])), 200.0)
            << "lag " << lag << " frame " << i;
    }
  }
}

struct VoicingCase {
  const char* name;
  std::vector<double> confidences;  // negative: a silence-gate frame
  std::vector<bool> voiced;         // expected after decoding
};

TEST(PitchPathDecoder, DipsInsideAVoicedRunStayVoicedDownToHalfTheThreshold) {
  const VoicingCase cases[] = {
      {"one-frame dip", {0.9, 0.3, 0.9}, {true, true, true}},
      {"dip below half", {0.9, 0.1, 0.9}, {true, false, true}},
      {"dip of four", {0.9, 0.3, 0.3, 0.3, 0.3, 0.9}, {true, true, true, true, true, true}},
      {"dip of five", {0.9, 0.3, 0.3, 0.3, 0.3, 0.3, 0.9}, {true, false, false, false, false, false, true}},
      {"no run before", {0.3, 0.3, 0.9}, {false, false, true}},
      {"tail of a run", {0.9, 0.9, 0.3, 0.3}, {true, true, false, false}},
      {"gate frame", {0.9, -1, 0.9}, {true, false, true}},
      {"gate after dip", {0.9, 0.3, -1, 0.9}, {true, false, false, true}},
  };
  const PitchClasses classes = syntheticClasses();
  for (const auto& c : cases) {
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < c.confidences.size(); ++i) {
      const bool gate = c.confidences[i] < 0;
      const auto p = gate ? std::vector<float>{} : peakAt(100.0);
      PitchFrame f = frameAt(i, gate ? 0.0 : c.confidences[i], classes, p);
      inputs.push_back({f, p});
    }
    for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
      const auto out = decodeAll(inputs, lag);
      ASSERT_EQ(out.size(), c.voiced.size()) << c.name;
      for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].voiced, c.voiced[i]) << c.name << " lag " << lag << " frame " << i;
    }
  }
}

// A dip is bridged only inside a note: at a change of note it is the old note's tail or the new
// one's attack, and bridging it would put one of the two pitches where the other is sung.
TEST(PitchPathDecoder, ADipAtAChangeOfNoteIsNotBridged) {
  const struct {
    const char* name;
    double dipPeak;    // the dip frame's peak class
    double afterPeak;  // the frames after the dip
    bool bridged;
    double width = 1.2;  // of every peak, in classes
  } cases[] = {
      {"same note", 100.0, 100.0, true},
      {"a class of vibrato", 100.5, 101.0, true},
      {"five semitones up, dip on the old note", 100.0, 115.0, false},
      {"five semitones up, dip on the new note", 115.0, 115.0, false},
      {"a fourth down", 92.0, 85.0, false},
      // Sharp peaks a whole tone apart: each class within a semitone of a peak scores the same,
      // so the path meets the two notes at their near edges, two-thirds of a semitone apart.
      {"same note, sharp peaks", 100.0, 100.0, true, 0.5},
      {"a whole tone down, dip on the old note", 100.0, 94.0, false, 0.5},
      {"a whole tone up, dip on the old note", 100.0, 106.0, false, 0.5},
  };
  const PitchClasses classes = syntheticClasses();
  for (const auto& c : cases) {
    std::vector<Input> inputs;
    const auto add = [&](double peak, double confidence) {
      const auto p = peakAt(peak, c.width);
      inputs.push_back({frameAt(inputs.size(), confidence, classes, p), p});
    };
    for (int i = 0; i < 4; ++i) add(100.0, 0.9);
    add(c.dipPeak, 0.3);
    for (int i = 0; i < 4; ++i) add(c.afterPeak, 0.9);
    for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
      const auto out = decodeAll(inputs, lag);
      ASSERT_EQ(out.size(), inputs.size()) << c.name;
      EXPECT_EQ(out[4].voiced, c.bridged) << c.name << " lag " << lag;
      EXPECT_TRUE(out[3].voiced && out[5].voiced) << c.name << " lag " << lag;
    }
  }
}

// Inside a note a dip joins it only where its own distribution holds the note at least as well
// as its own peak (the mass within a semitone, as the path scores it): a dip whose evidence lies
// an octave away was as often wrong as right and cost frame accuracy. Where a note change
// follows, the dip stays bridged on the path alone, so that the old note's last frame before
// the change does not stand alone.
TEST(PitchPathDecoder, ADipInsideANoteIsBridgedOnlyWhereItsOwnEvidenceHoldsTheNote) {
  // Mass at the note spread over three classes, beside a sharp peak an octave below.
  const auto spreadBesideSharpPeak = [](double spread, double sharp) {
    std::vector<float> p(kClasses, static_cast<float>((1.0 - 3 * spread - sharp) / (kClasses - 4)));
    for (const std::size_t c : {99, 100, 101}) p[c] = static_cast<float>(spread);
    p[64] = static_cast<float>(sharp);
    return p;
  };
  const struct {
    const char* name;
    std::vector<float> dip;
    double afterReturn;  // the peak of the three frames after the one frame back on the note
    bool bridged;
  } cases[] = {
      {"own peak on the note", peakAt(100.0), 100.0, true},
      {"sharp peak an octave below, a little on the note", peakAt(100.0, 1.2, 64.0), 100.0, false},
      {"more on the note, spread out, than on a sharp peak", spreadBesideSharpPeak(0.2, 0.3), 100.0, true},
      {"less on the note than on a sharp peak", spreadBesideSharpPeak(0.1, 0.5), 100.0, false},
      {"a change of note after the return", peakAt(100.0, 1.2, 64.0), 115.0, true},
  };
  const PitchClasses classes = syntheticClasses();
  for (const auto& c : cases) {
    std::vector<Input> inputs;
    const auto add = [&](std::vector<float> p, double confidence) {
      inputs.push_back({frameAt(inputs.size(), confidence, classes, p), std::move(p)});
    };
    for (int i = 0; i < 4; ++i) add(peakAt(100.0), 0.9);
    add(c.dip, 0.3);
    add(peakAt(100.0), 0.9);
    for (int i = 0; i < 3; ++i) add(peakAt(c.afterReturn), 0.9);
    for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
      const auto out = decodeAll(inputs, lag);
      ASSERT_EQ(out.size(), inputs.size()) << c.name;
      EXPECT_EQ(out[4].voiced, c.bridged) << c.name << " lag " << lag;
      // A bridged dip lies on the note, whatever its own peak says.
      if (out[4].voiced) {
        EXPECT_LT(std::abs(cents(out[4].hz, out[3].hz)), 50.0) << c.name << " lag " << lag;
      }
      EXPECT_TRUE(out[3].voiced && out[5].voiced) << c.name << " lag " << lag;
    }
  }
}

TEST(PitchPathDecoder, RestartsAfterAGapSoNoPathCrossesIt) {
  const PitchClasses classes = syntheticClasses();
  // A phrase at class 60, then one frame whose peak jumps an octave up, then silence. Joined
  // frame to frame, the octave frame follows the phrase; after a dropped chunk (8 frames) it
  // starts a path of its own and keeps its peak.
  const auto frames = [&](std::size_t gap) {
    std::vector<Input> inputs;
    for (std::size_t i = 0; i < 10; ++i) inputs.push_back({frameAt(i, 0.9, classes, peakAt(60)), peakAt(60)});
    const auto octave = peakAt(60, 1.2, 96);
    inputs.push_back({frameAt(10 + gap, 0.9, classes, octave), octave});
    inputs.push_back({frameAt(11 + gap, 0.0, classes, {}), {}});
    return inputs;
  };
  for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
    const auto apart = frames(8);
    const auto kept = decodeAll(apart, lag);
    ASSERT_EQ(kept.size(), apart.size());
    EXPECT_EQ(kept[10], apart[10].frame) << "lag " << lag;

    const auto joined = frames(0);
    const auto followed = decodeAll(joined, lag);
    ASSERT_EQ(followed.size(), joined.size());
    EXPECT_LT(std::abs(cents(followed[10].hz, joined[9].frame.hz)), 30.0) << "lag " << lag;
  }
}

TEST(PitchPathDecoder, EveryFrameComesOutOnceInOrderWhateverArrives) {
  const PitchClasses classes = syntheticClasses();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Input> inputs;
  std::size_t index = 0;
  for (int i = 0; i < 3000; ++i) {
    const double r = unit(random);
    if (r < 0.02) index += 8;                 // a dropped chunk
    if (r > 0.98 && index > 20) index -= 16;  // a late answer
    const bool gate = unit(random) < 0.05;
    const double centre = 20.0 + 160.0 * unit(random);
    const auto p = gate ? std::vector<float>{} : peakAt(centre, 1.0 + 3.0 * unit(random));
    inputs.push_back({frameAt(index++, gate ? 0.0 : unit(random), classes, p), p});
  }
  for (const std::size_t lag : {std::size_t{1}, std::size_t{4}, std::size_t{50}, kWholePhraseLag}) {
    const auto out = decodeAll(inputs, lag);
    ASSERT_EQ(out.size(), inputs.size()) << "lag " << lag;
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].timestamp, inputs[i].frame.timestamp) << "lag " << lag << " frame " << i;
      ASSERT_TRUE(std::isfinite(out[i].hz));
      if (!inputs[i].frame.voiced && inputs[i].frame.confidence < kThreshold / 2) {
        ASSERT_FALSE(out[i].voiced);
      }
    }
  }
}

}  // namespace
}  // namespace larkline
