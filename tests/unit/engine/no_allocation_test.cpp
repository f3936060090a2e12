// The live path must not touch the heap: after warm-up, analysing a 2048-sample chunk makes no
// allocation. Counted by replacing the global allocation functions of this test program.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/engine/pitch_engine.h"
#include "test_data.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const auto a = static_cast<std::size_t>(alignment);
  if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}
// These deletes free what the replacements above took from malloc, which GCC cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace larkline {
namespace {

TEST(PitchEngineAllocation, AnalysingAChunkAfterWarmUpAllocatesNothing) {
  const LoadResult loaded = PitchModel::loadFile(testing::modelPath());
  ASSERT_TRUE(loaded) << loaded.error;
  PitchEngine engine(loaded.model);
  const auto chunk = testing::readF32(testing::sharedPath("testdata/detector-golden/choir_note_2048.f32"));
  std::vector<float> pitch(8), confidence(8);
  ASSERT_TRUE(engine.analyze(chunk, pitch, confidence).ok());  // warm-up: picks the SIMD target

  const long before = allocations.load();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(engine.analyze(chunk, pitch, confidence).ok());
  const long during = allocations.load() - before;
  EXPECT_EQ(during, 0);

  // The counter does see allocations: a longer request grows the arena.
  const std::vector<float> longer(8192, 0.1f);
  std::vector<float> more(32);
  const long beforeLonger = allocations.load();
  ASSERT_TRUE(engine.analyze(longer, more, more).ok());
  EXPECT_GT(allocations.load() - beforeLonger, 0);
}

}  // namespace
}  // namespace larkline
