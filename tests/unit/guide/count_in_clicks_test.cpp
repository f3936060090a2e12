// The count-in's clicks as one stream's sound.
#include "core/guide/count_in_clicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace larkline {
namespace {

TEST(CountInClicks, AClickStartsEachBeatAndTheBarEndsExactlyOnTime) {
  constexpr double kRate = 16000;
  const CountIn bars[] = {
      kDefaultCountIn, {.beats = 3, .beatSeconds = 0.6}, {.beats = 12, .beatSeconds = 0.2}};
  for (const CountIn& bar : bars) {
    const std::vector<float> sound = renderCountIn(bar, kRate);
    ASSERT_EQ(sound.size(), static_cast<std::size_t>(std::lround(bar.seconds() * kRate))) << bar.beats;
    const auto click = static_cast<std::size_t>(kClickSeconds * kRate);
    const auto beat = static_cast<std::size_t>(std::lround(bar.beatSeconds * kRate));
    for (int b = 0; b < bar.beats; ++b) {
      const auto first = sound.begin() + static_cast<std::ptrdiff_t>(b * beat);
      // Sound right from the beat (no silent lead-in to throw the timing off), nothing after it.
      const float peak = std::abs(
          *std::max_element(first, first + 80, [](float x, float y) { return std::abs(x) < std::abs(y); }));
      EXPECT_GT(peak, 0.05F) << bar.beats << " beat " << b;
      EXPECT_TRUE(std::all_of(first + static_cast<std::ptrdiff_t>(click),
                              first + static_cast<std::ptrdiff_t>(beat), [](float v) { return v == 0.0F; }))
          << bar.beats << " beat " << b;
      EXPECT_TRUE(std::all_of(first, first + static_cast<std::ptrdiff_t>(click),
                              [](float v) { return std::abs(v) <= 0.3F; }));
    }
    // The downbeat is the higher click: more zero crossings in its 50 ms.
    const auto crossings = [&](std::size_t from) {
      int n = 0;
      for (std::size_t i = from + 1; i < from + click; ++i) n += (sound[i - 1] < 0) != (sound[i] < 0) ? 1 : 0;
      return n;
    };
    EXPECT_GT(crossings(0), crossings(beat)) << bar.beats;
    EXPECT_NEAR(crossings(0) / 2.0 / kClickSeconds, 2093.0, 60.0);  // C7, MIDI 96
  }
}

}  // namespace
}  // namespace larkline
