// Every SIMD variant of the fast kernels against the plain reference, each output buffer
// guarded by sentinels on both sides.

#include "core/engine/fast_kernels.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <random>
#include <vector>

#include "core/engine/aligned_buffer.h"
#include "core/engine/packed_model.h"
#include "core/engine/reference_pipeline.h"
#include "golden_cases.h"
#include "shared_model.h"
#include "target_loop.h"

namespace larkline {
namespace {

constexpr std::size_t kRows = fast::kMapRows;
// No correct output can equal this value: pitch, confidence and rectified maps are never negative,
// and a float log spectrogram stays far above it. The check compares exactly, which works because
// the same constant is written and read back.
constexpr float kSentinel = -12345.678f;
// 64 floats are 256 bytes, so shifting the start by one guard keeps any buffer alignment up to 256
// bytes for the kernel's output pointer.
constexpr std::size_t kGuard = 64;  // floats of sentinel before and after each output

const PitchModel& model() { return *testing::sharedModel(); }

// An aligned buffer with sentinel guards around `size` usable floats.
class Guarded {
 public:
  // The payload and both guards share one allocation: 100 usable floats take 228, with the payload
  // at 64 to 163.
  explicit Guarded(std::size_t size) : size_(size), buffer_(size + 2 * kGuard) {
    // The payload is filled too, so a value the kernel forgets to write stays at the sentinel and
    // fails the later comparison.
    std::fill(buffer_.data(), buffer_.data() + buffer_.size(), kSentinel);
  }
  float* data() { return buffer_.data() + kGuard; }
  const float* data() const { return buffer_.data() + kGuard; }
  // Notices stray writes up to 64 floats before or after the payload. Reads outside it go
  // unnoticed, as does a write further away.
  bool guardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (buffer_.data()[i] != kSentinel || buffer_.data()[kGuard + size_ + i] != kSentinel) return false;
    return true;
  }

 private:
  std::size_t size_;
  AlignedBuffer buffer_;
};

// A map in the padded layout filled from an unpadded [channels][rows][frames] tensor.
std::vector<float> toPaddedMap(std::span<const double> planes, std::size_t frames, std::size_t channels) {
  // The loops below fill only real cells, so the border keeps this zero. The convolution test
  // relies on that when it compares whole maps, border included.
  std::vector<float> map(fast::mapSize(frames, channels), 0.0f);
  for (std::size_t c = 0; c < channels; ++c)
    for (std::size_t f = 0; f < kRows; ++f)
      for (std::size_t t = 0; t < frames; ++t)
        map[fast::mapIndex(frames, channels, f, t, c)] =
            static_cast<float>(planes[(c * kRows + f) * frames + t]);
  return map;
}

// Draws from the caller's generator, so successive calls give different maps while the fixed seed
// in each test keeps a run repeatable.
std::vector<double> randomActivations(std::size_t count, std::mt19937& random) {
  // Rectified values as a layer sees them: about half zeros, the rest up to 3.
  std::uniform_real_distribution<double> value(-3.0, 3.0);
  std::vector<double> v(count);
  for (auto& x : v) x = std::max(0.0, value(random));
  return v;
}

TEST(FastKernels, SpectrogramMatchesTheReferenceOnEveryTarget) {
  const auto& w = model().weights();
  std::mt19937 random(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<std::vector<float>> signals;
  for (const auto& golden : testing::loadGoldenCases()) signals.push_back(golden.samples);
  // 17 * 256 + 100 is 4452 samples, which also leaves 100 samples that do not fill a hop.
  std::vector<float> long_noise(17 * 256 + 100);  // 17 frames: more than one lane group
  for (auto& s : long_noise) s = noise(random);
  signals.push_back(long_noise);
  testing::forEachTarget([&] {
    for (const auto& samples : signals) {
      const std::size_t frames = model().frameCount(samples.size());
      const auto expected = reference::logSpectrogram(w, samples);
      // 384 zeros go on each side. The last of 8 frames starts at 7 * 256 = 1792 and reads 1024
      // floats up to 2816, which is exactly 8 * 256 + 768.
      std::vector<float> padded(frames * 256 + 768, 0.0f);
      // Samples beyond the last whole hop are copied as well and land in the trailing padding,
      // where the last frame still reads them.
      std::copy_n(samples.begin(), std::min(samples.size(), padded.size() - 384), padded.begin() + 384);
      Guarded out(fast::mapSize(frames, 1));
      AlignedBuffer scratch(fast::kFftScratch);
      fast::logSpectrogram(model().packed(), w.magnitudeEpsilon, padded.data(), frames, out.data(),
                           scratch.data());
      // A failing ASSERT returns from this lambda only, not from the test body.
      ASSERT_TRUE(out.guardsIntact());
      for (std::size_t f = 0; f < kRows; ++f) {
        for (std::size_t t = 0; t < frames; ++t) {
          // The reference is laid out by bin and then frame, so the kernel's cell has to be looked
          // up through mapIndex. The tolerance is relative above 1: a value of -10 may differ by
          // 4e-5.
          const double e = expected[f * frames + t];
          // The same float FFT; only the logarithm differs (a few units in the last place).
          ASSERT_NEAR(out.data()[fast::mapIndex(frames, 1, f, t, 0)], e, 4e-6 * std::max(1.0, std::abs(e)))
              << "bin " << f << " frame " << t << " of " << samples.size();
        }
      }
      // The border is two cells wide, as far as a 5 by 5 kernel reaches past its centre. With 8
      // frames a row has 12 floats, and columns 0, 1, 10 and 11 must be zero in every row.
      for (std::size_t f = 0; f < kRows + 4; ++f)  // zero border
        for (const std::size_t t : {0ul, 1ul, frames + 2, frames + 3})
          ASSERT_EQ(out.data()[f * (frames + 4) + t], 0.0f);
    }
  });
}

TEST(FastKernels, ConvolutionsMatchTheReferenceOnEveryTarget) {
  const auto& w = model().weights();
  // The generator lives outside the lambda, so its sequence runs on and each target is given
  // different maps.
  std::mt19937 random(2);
  testing::forEachTarget([&] {
    // One and three frames are narrower than the 5-wide kernel, and 13 is no multiple of a vector
    // width.
    for (const std::size_t frames : {1ul, 3ul, 8ul, 13ul}) {
      // Only the first four layers write a padded map that the next layer can read. The fifth has
      // its own kernel and layout and is checked below.
      for (std::size_t layer = 0; layer < 4; ++layer) {
        const ConvLayerWeights& weights = w.conv[layer];
        const auto input = randomActivations(weights.inChannels * kRows * frames, random);
        const auto expected = reference::convRelu(weights, input, kRows, frames);
        const auto in = toPaddedMap(input, frames, weights.inChannels);
        Guarded out(fast::mapSize(frames, weights.outChannels));
        fast::convRelu(model().packed().conv[layer], in.data(), frames, out.data());
        ASSERT_TRUE(out.guardsIntact()) << "layer " << layer << ", " << frames << " frames";
        // The output buffer started as sentinels, so the kernel itself has to write the zeros of
        // the border. Skipping them would fail here.
        const auto padded = toPaddedMap(expected, frames, weights.outChannels);  // zero border included
        for (std::size_t i = 0; i < padded.size(); ++i)
          ASSERT_NEAR(out.data()[i], padded[i], 1e-4 * std::max(1.0f, std::abs(padded[i])))
              << "layer " << layer << ", " << frames << " frames, value " << i;
      }
      // The last layer, to one channel.
      const ConvLayerWeights& last = w.conv.back();
      const auto input = randomActivations(last.inChannels * kRows * frames, random);
      const auto expected = reference::convRelu(last, input, kRows, frames);
      const auto in = toPaddedMap(input, frames, last.inChannels);
      // This output has no border and runs frame by frame, kRows values for each. That is the
      // transpose of the reference, hence the two different index expressions below.
      Guarded out(frames * kRows);
      fast::convReluToSingle(model().packed(), last.inChannels, in.data(), frames, out.data());
      ASSERT_TRUE(out.guardsIntact());
      for (std::size_t f = 0; f < kRows; ++f)
        for (std::size_t t = 0; t < frames; ++t)
          ASSERT_NEAR(out.data()[t * kRows + f], expected[f * frames + t],
                      1e-4 * std::max(1.0, expected[f * frames + t]));
    }
  });
}

TEST(FastKernels, DecodingMatchesTheReferenceOnEveryTarget) {
  const auto& w = model().weights();
  std::mt19937 random(3);
  testing::forEachTarget([&] {
    for (const std::size_t frames : {1ul, 5ul, 8ul}) {
      // Last maps of varying sharpness, so that some frames are confident and some are not.
      std::vector<double> last(kRows * frames);
      // The scale grows with the frame number: frame 0 holds values up to 1 and frame 7 values up
      // to 8, which spreads the logits further apart.
      std::uniform_real_distribution<double> value(0.0, 1.0);
      for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t f = 0; f < kRows; ++f)
          last[f * frames + t] = value(random) * (1.0 + static_cast<double>(t));
      // The reference takes two steps, logits and then decoding, where the fast kernel does both
      // in one call.
      const auto expected = reference::decode(w, reference::classLogits(w, last, frames), frames);
      std::vector<float> lastMap(frames * kRows);
      for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t f = 0; f < kRows; ++f)
          lastMap[t * kRows + f] = static_cast<float>(last[f * frames + t]);
      // Working space for the kernel, one stride of classes per frame. Its contents are not
      // compared, only the pitch and confidence derived from them.
      AlignedBuffer logits(frames * PackedModel::kClassStride);
      Guarded pitch(frames), confidence(frames);
      fast::decode(model().packed(), w, lastMap.data(), frames, logits.data(), pitch.data(),
                   confidence.data());
      ASSERT_TRUE(pitch.guardsIntact() && confidence.guardsIntact());
      for (std::size_t t = 0; t < frames; ++t) {
        // Both sides decode the same last map, so the bar is far tighter than the 1 cent allowed
        // for the whole pipeline. At 440 Hz, 0.01 cents is about 0.0025 Hz.
        EXPECT_LT(testing::centsBetween(pitch.data()[t], expected.pitchHz[t]), 0.01) << t;
        EXPECT_NEAR(confidence.data()[t], expected.confidence[t], 1e-5) << t;
      }
    }
  });
}

}  // namespace
}  // namespace larkline
