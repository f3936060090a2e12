/*
 * Exercises two bounded queues, one of single values and one of fixed-size float chunks, first on
 * one thread for order and refusal, then between a producer thread and the test thread. A push to
 * a full queue and a pop from an empty one report failure instead of waiting, so the threaded
 * loops retry and advance only on success.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/audio/chunk_queue.h"
#include "core/audio/spsc_queue.h"

namespace larkline {
namespace {

TEST(SpscQueue, KeepsOrderAndRefusesWhenFull) {
  SpscQueue<int, 3> q;
  EXPECT_FALSE(q.tryPop());
  EXPECT_TRUE(q.tryPush(1));
  EXPECT_TRUE(q.tryPush(2));
  EXPECT_TRUE(q.tryPush(3));
  // All three slots are usable. The refused 4 leaves the contents alone, and a single pop makes
  // room for 5.
  EXPECT_FALSE(q.tryPush(4));
  EXPECT_EQ(q.tryPop(), 1);
  EXPECT_TRUE(q.tryPush(5));
  EXPECT_EQ(q.tryPop(), 2);
  EXPECT_EQ(q.tryPop(), 3);
  EXPECT_EQ(q.tryPop(), 5);
  EXPECT_FALSE(q.tryPop());
}

TEST(SpscQueue, CarriesEveryValueAcrossThreadsInOrder) {
  SpscQueue<int, 16> q;
  constexpr int kCount = 200000;
  std::thread producer([&] {
    for (int i = 0; i < kCount;) {
      if (q.tryPush(i)) ++i;
    }
  });
  int expected = 0;
  while (expected < kCount) {
    if (const auto v = q.tryPop()) {
      ASSERT_EQ(*v, expected);
      ++expected;
    }
  }
  producer.join();
}

TEST(ChunkQueue, CopiesChunksInAndOut) {
  ChunkQueue q(2, 4);
  std::vector<float> a = {1, 2, 3, 4};
  EXPECT_TRUE(q.tryPush(a));
  a[0] = 99;  // the queue holds its own copy
  EXPECT_TRUE(q.tryPush(std::vector<float>{5, 6, 7, 8}));
  EXPECT_FALSE(q.tryPush(std::vector<float>{9, 9, 9, 9}));
  EXPECT_FALSE(q.tryPush(std::vector<float>{1, 2}));  // wrong size
  // Starts empty, so tryPop itself has to give it the chunk's length.
  std::vector<float> out;
  ASSERT_TRUE(q.tryPop(out));
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
  ASSERT_TRUE(q.tryPop(out));
  EXPECT_EQ(out, (std::vector<float>{5, 6, 7, 8}));
  EXPECT_FALSE(q.tryPop(out));
}

TEST(ChunkQueue, CarriesChunksAcrossThreadsIntact) {
  ChunkQueue q(4, 256);
  constexpr int kChunks = 5000;
  std::thread producer([&] {
    std::vector<float> chunk(256);
    for (int i = 0; i < kChunks;) {
      // Each value encodes its chunk and position, 7.005 for element 5 of chunk 7, so a chunk
      // mixed from two pushes is noticed.
      for (std::size_t k = 0; k < chunk.size(); ++k)
        chunk[k] = static_cast<float>(i) + static_cast<float>(k) * 1e-3f;
      if (q.tryPush(chunk)) ++i;
    }
  });
  std::vector<float> out;
  for (int i = 0; i < kChunks;) {
    if (!q.tryPop(out)) continue;
    for (std::size_t k = 0; k < out.size(); ++k) {
      ASSERT_EQ(out[k], static_cast<float>(i) + static_cast<float>(k) * 1e-3f) << i;
    }
    ++i;
  }
  producer.join();
}

}  // namespace
}  // namespace larkline
