#include "core/audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace larkline {
namespace {

std::vector<float> noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = dist(gen);
  return v;
}

// Runs the input through a resampler in blocks of the given sizes (cycled) and returns every
// output sample: the delivered chunks followed by what is still buffered.
struct Run {
  std::vector<float> chunked;  // samples of completed chunks, in order
  std::size_t chunks = 0;
  std::size_t buffered = 0;
  std::size_t outputs() const { return chunked.size() + buffered; }
};

Run runBlocks(double inRate, const std::vector<float>& input, const std::vector<std::size_t>& sizes,
              std::size_t chunkSize = kChunkLength) {
  Resampler r(inRate, kSampleRateHz, chunkSize);
  Run run;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < input.size(); ++i) {
    const std::size_t n = std::min(sizes[i % sizes.size()], input.size() - pos);
    r.process(std::span<const float>(input.data() + pos, n), [&](std::span<const float> chunk) {
      run.chunked.insert(run.chunked.end(), chunk.begin(), chunk.end());
      ++run.chunks;
    });
    pos += n;
  }
  run.buffered = r.buffered();
  return run;
}

// Plain statement of what the resampler computes: output k is the input linearly interpolated at
// position k * ratio - 1, with a zero sample at position -1.
float referenceOutput(const std::vector<float>& x, double ratio, std::size_t k) {
  const double pos = static_cast<double>(k) * ratio;
  const auto idx = static_cast<std::size_t>(pos);
  const double frac = pos - static_cast<double>(idx);
  const double a = idx == 0 ? 0.0 : x[idx - 1];
  const double b = x[idx];
  return static_cast<float>(a + (b - a) * frac);
}

TEST(Resampler, At48kHzOutputKIsInputSample3kMinus1) {
  const auto input = noise(48000 * 2, 1);
  const auto run = runBlocks(48000.0, input, {128}, 256);
  ASSERT_GT(run.chunked.size(), 30000u);
  EXPECT_EQ(run.chunked[0], 0.0f);  // the initial previous sample
  for (std::size_t k = 1; k < run.chunked.size(); ++k) {
    ASSERT_EQ(run.chunked[k], input[3 * k - 1]) << "output " << k;
  }
}

struct BlockCountCase {
  double inRate;
  std::size_t fewest;
  std::size_t most;
};

TEST(Resampler, BlocksOf128YieldTheExpectedNumberOfOutputs) {
  const BlockCountCase cases[] = {{48000.0, 42, 43}, {44100.0, 46, 47}, {16000.0, 128, 128}};
  for (const auto& c : cases) {
    Resampler r(c.inRate);
    const auto block = noise(128, 2);
    std::size_t chunks = 0;
    std::size_t before = 0;
    std::size_t seenFewest = 1000, seenMost = 0;
    for (int b = 0; b < 2000; ++b) {
      r.process(block, [&](std::span<const float>) { ++chunks; });
      const std::size_t now = chunks * r.chunkSize() + r.buffered();
      seenFewest = std::min(seenFewest, now - before);
      seenMost = std::max(seenMost, now - before);
      before = now;
    }
    EXPECT_EQ(seenFewest, c.fewest) << c.inRate;
    EXPECT_EQ(seenMost, c.most) << c.inRate;
  }
}

TEST(Resampler, At44100HzTenMinutesGiveExactlyTheRoundedUpCount) {
  // 44 100 / 16 000 = 441 / 160, so ceil(M / ratio) = ceil(160 M / 441) in whole numbers. The
  // count is checked at the end of every block. Where 160 M / 441 is whole, the next output's
  // read position falls exactly on the block boundary; the summed double phase may land a hair
  // below it and make that output one block early (its value is then the block's last sample,
  // which is also what it reads at the boundary). That is the only deviation allowed, it never
  // accumulates, and the output stream itself is unchanged.
  Resampler r(44100.0);
  const auto block = noise(128, 3);
  std::uint64_t chunks = 0;
  std::uint64_t m = 0;
  const std::uint64_t tenMinutes = 44100ull * 600;
  std::uint64_t mismatches = 0;
  auto outputs = [&] { return chunks * r.chunkSize() + r.buffered(); };
  auto check = [&] {
    const std::uint64_t expected = (160 * m + 440) / 441;
    const bool boundary = (160 * m) % 441 == 0;
    if (outputs() != expected && !(boundary && outputs() == expected + 1) && ++mismatches < 5) {
      ADD_FAILURE() << "after " << m << " inputs: " << outputs() << " outputs, expected " << expected;
    }
  };
  const std::span<const float> whole(block);
  while (m + block.size() <= tenMinutes) {
    r.process(whole, [&](std::span<const float>) { ++chunks; });
    m += block.size();
    check();
  }
  r.process(whole.first(tenMinutes - m), [&](std::span<const float>) { ++chunks; });  // 96 samples
  m = tenMinutes;
  EXPECT_EQ(mismatches, 0u);
  // Ten minutes is exactly 9 600 000 outputs of input time; the one at the boundary may be early.
  EXPECT_GE(outputs(), 9600000u);
  EXPECT_LE(outputs(), 9600001u);
  // One sample later the quotient is no longer whole and the count is exact.
  const float one = 0.0f;
  r.process(std::span<const float>(&one, 1), [&](std::span<const float>) { ++chunks; });
  EXPECT_EQ(outputs(), 9600001u);
}

TEST(Resampler, At16kHzOutputIsTheInputDelayedByOneSample) {
  const auto input = noise(16000, 4);
  const auto run = runBlocks(16000.0, input, {128}, 512);
  ASSERT_EQ(run.outputs(), input.size());
  EXPECT_EQ(run.chunked[0], 0.0f);
  for (std::size_t k = 1; k < run.chunked.size(); ++k) ASSERT_EQ(run.chunked[k], input[k - 1]) << k;
}

TEST(Resampler, MatchesThePlainInterpolationAtEveryRate) {
  // Includes rates below the target, where one input sample yields several outputs.
  for (const double rate : {8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 7999.0}) {
    // One sample past a whole second, so that M / ratio is not a whole number (see above).
    const auto input = noise(static_cast<std::size_t>(rate) + 1, 5);
    const auto run = runBlocks(rate, input, {128}, 64);
    const double ratio = rate / kSampleRateHz;
    const auto expectedCount = static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) / ratio));
    EXPECT_EQ(run.outputs(), expectedCount) << rate;
    for (std::size_t k = 0; k < run.chunked.size(); ++k) {
      ASSERT_NEAR(run.chunked[k], referenceOutput(input, ratio, k), 1e-6) << rate << " output " << k;
    }
  }
}

TEST(Resampler, BelowTheTargetRateInterpolatesBetweenInputs) {
  // 8 kHz: ratio 0.5, outputs at positions -1, -0.5, 0, 0.5, 1, ...
  Resampler r(8000.0, kSampleRateHz, 8);
  std::vector<float> out;
  const std::vector<float> input = {1.0f, 3.0f, -1.0f, 5.0f};
  r.process(input, [&](std::span<const float> c) { out.assign(c.begin(), c.end()); });
  EXPECT_EQ(out, (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 1.0f, -1.0f, 2.0f}));
}

TEST(Resampler, BlockSizesDoNotChangeTheOutput) {
  std::mt19937 gen(6);
  std::uniform_int_distribution<std::size_t> size(0, 700);  // 0: a block without input
  std::vector<std::size_t> sizes(257);
  for (auto& s : sizes) s = size(gen);
  for (const double rate : {48000.0, 16000.0, 44100.0, 8000.0, 22050.0}) {
    const auto input = noise(static_cast<std::size_t>(rate) * 3 + 1, 7);
    const auto regular = runBlocks(rate, input, {128});
    const auto ragged = runBlocks(rate, input, sizes);
    ASSERT_EQ(ragged.chunks, regular.chunks) << rate;
    ASSERT_EQ(ragged.buffered, regular.buffered) << rate;
    const bool wholeRatio = rate == 48000.0 || rate == 16000.0;
    for (std::size_t k = 0; k < regular.chunked.size(); ++k) {
      if (wholeRatio) {
        ASSERT_EQ(ragged.chunked[k], regular.chunked[k]) << rate << " output " << k;
      } else {
        // The phase is summed in a different order, so the fraction may differ in its last bits.
        ASSERT_NEAR(ragged.chunked[k], regular.chunked[k], 1e-6) << rate << " output " << k;
      }
    }
  }
}

struct FirstChunkCase {
  double inRate;
  std::size_t inputsBeforeFirstChunk;  // input samples consumed when the first chunk completes
};

TEST(Resampler, FirstChunkCompletesAfter2048Outputs) {
  // Output 2047 reads position 2047 * ratio, so it is made while that input sample is consumed.
  const FirstChunkCase cases[] = {{48000.0, 2047 * 3 + 1}, {16000.0, 2048}, {8000.0, 1024}};
  for (const auto& c : cases) {
    Resampler r(c.inRate);
    const float one = 0.25f;
    std::size_t consumed = 0;
    std::size_t firstChunkAt = 0;
    std::size_t chunkLength = 0;
    while (firstChunkAt == 0 && consumed < 100000) {
      ++consumed;
      r.process(std::span<const float>(&one, 1), [&](std::span<const float> chunk) {
        firstChunkAt = consumed;
        chunkLength = chunk.size();
      });
    }
    EXPECT_EQ(firstChunkAt, c.inputsBeforeFirstChunk) << c.inRate;
    EXPECT_EQ(chunkLength, 2048u);
    EXPECT_EQ(r.buffered(), 0u);
  }
}

TEST(Resampler, APartialChunkIsNeverDelivered) {
  Resampler r(16000.0);
  const auto input = noise(2047, 8);
  int chunks = 0;
  r.process(input, [&](std::span<const float>) { ++chunks; });
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(r.buffered(), 2047u);
  const float last = 0.5f;
  std::vector<float> chunk;
  r.process(std::span<const float>(&last, 1),
            [&](std::span<const float> c) { chunk.assign(c.begin(), c.end()); });
  ASSERT_EQ(chunk.size(), 2048u);
  EXPECT_EQ(chunk[2047], input[2046]);
}

TEST(Resampler, RefusesRatesAndSizesThatCannotWork) {
  EXPECT_THROW(Resampler(0.0), std::invalid_argument);
  EXPECT_THROW(Resampler(-48000.0), std::invalid_argument);
  EXPECT_THROW(Resampler(std::nan("")), std::invalid_argument);
  EXPECT_THROW(Resampler(48000.0, 0.0), std::invalid_argument);
  EXPECT_THROW(Resampler(48000.0, kSampleRateHz, 0), std::invalid_argument);
}

}  // namespace
}  // namespace larkline
