/*
 * Checks a recorder that joins pushed chunks into one run of samples. Chunks count only between
 * start and stop and are otherwise dropped silently. The samples stay readable after stop, while
 * reset and a new start discard them.
 */
#include "core/audio/recorder.h"

#include <gtest/gtest.h>

#include <vector>

namespace larkline {
namespace {

// A ramp in steps of one, so a sample's value tells its chunk and position: chunkOf(10, 2) is 10,
// 11.
std::vector<float> chunkOf(float first, std::size_t n = 4) {
  std::vector<float> c(n);
  for (std::size_t i = 0; i < n; ++i) c[i] = first + static_cast<float>(i);
  return c;
}

TEST(Recorder, IsEmptyBeforeAnyRecordingAndRightAfterStart) {
  Recorder r;
  EXPECT_FALSE(r.isActive());
  EXPECT_TRUE(r.getSamples().empty());
  r.start();
  EXPECT_TRUE(r.isActive());
  EXPECT_TRUE(r.getSamples().empty());
}

TEST(Recorder, JoinsChunksInArrivalOrder) {
  Recorder r;
  r.start();
  r.push(chunkOf(0));
  r.push(chunkOf(10, 2));
  r.push(chunkOf(20, 3));
  EXPECT_EQ(r.getSamples(), (std::vector<float>{0, 1, 2, 3, 10, 11, 20, 21, 22}));
  EXPECT_EQ(r.sampleCount(), 9u);
}

TEST(Recorder, KeepsOnlyChunksPushedWhileRecording) {
  Recorder r;
  r.push(chunkOf(0));  // not recording yet
  r.start();
  r.push(chunkOf(10));
  r.stop();
  r.push(chunkOf(20));  // after stop
  EXPECT_FALSE(r.isActive());
  EXPECT_EQ(r.getSamples(), chunkOf(10));
}

TEST(Recorder, StartDiscardsTheEarlierRecording) {
  Recorder r;
  r.start();
  r.push(chunkOf(0));
  r.stop();
  r.start();
  r.push(chunkOf(50));
  EXPECT_EQ(r.getSamples(), chunkOf(50));
}

TEST(Recorder, KeepsItsOwnCopies) {
  Recorder r;
  r.start();
  auto chunk = chunkOf(0);
  r.push(chunk);
  chunk[0] = 99.0f;  // the sender changes its array afterwards
  auto samples = r.getSamples();
  EXPECT_EQ(samples, chunkOf(0));
  samples[1] = -5.0f;  // and the joined array is the caller's own
  // Reading the samples does not end the recording: this push is appended to the first four,
  // unaffected by the edit above.
  r.push(chunkOf(7, 1));
  EXPECT_EQ(r.getSamples(), (std::vector<float>{0, 1, 2, 3, 7}));
}

TEST(Recorder, ResetDiscardsAndStops) {
  Recorder r;
  r.start();
  r.push(chunkOf(0));
  r.reset();
  EXPECT_FALSE(r.isActive());
  EXPECT_TRUE(r.getSamples().empty());
}

}  // namespace
}  // namespace larkline
