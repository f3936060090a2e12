// Onsets from the level of the samples.
#include "core/notes/level_onset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace larkline {
namespace {

std::vector<float> toneFrom(double onsetSeconds, double seconds, double level) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t n = 0; n < out.size(); ++n) {
    const double t = static_cast<double>(n) / 16000;
    if (t >= onsetSeconds) out[n] = static_cast<float>(level * std::sin(2 * std::numbers::pi * 220 * t));
  }
  return out;
}

TEST(LevelOnset, FindsTheStartOfTheSoundWithinABlock) {
  struct Case {
    double onset;
    double level;
    double signalStart;
  };
  for (const Case c : {Case{0.3, 0.3, 0.0}, Case{0.5013, 0.01, 0.0}, Case{0.25, 0.5, 10.0}}) {
    const auto signal = toneFrom(c.onset, 1.0, c.level);
    // The first voiced frame anywhere from 30 ms before to 40 ms after the onset.
    for (const double lag : {-0.03, 0.0, 0.04}) {
      const auto onset = levelOnset(signal, c.signalStart, 16000, c.signalStart + c.onset - 0.08,
                                    c.signalStart + c.onset + lag);
      ASSERT_TRUE(onset.has_value()) << c.onset << " " << lag;
      EXPECT_NEAR(*onset, c.signalStart + c.onset, 0.004) << c.onset << " " << lag;
    }
  }
}

TEST(LevelOnset, NothingWithoutQuietBeforeTheNoteOrOutsideTheSignal) {
  const auto legato = toneFrom(0.0, 1.0, 0.3);
  EXPECT_FALSE(levelOnset(legato, 0, 16000, 0.42, 0.5).has_value());
  const auto silence = std::vector<float>(16000, 0.0F);
  EXPECT_FALSE(levelOnset(silence, 0, 16000, 0.42, 0.5).has_value());
  const auto tone = toneFrom(0.3, 1.0, 0.3);
  EXPECT_FALSE(levelOnset(tone, 0, 16000, 1.5, 1.6).has_value());
  EXPECT_FALSE(levelOnset(tone, 0, 16000, -0.5, -0.4).has_value());
  EXPECT_FALSE(levelOnset({}, 0, 16000, 0.2, 0.3).has_value());
}

}  // namespace
}  // namespace larkline
