#pragma once
// Fixed-capacity, lock-free queue of sample chunks from one producer thread to one consumer.
// All slot storage is allocated at construction, so pushing never allocates: the audio thread
// copies a finished chunk into a free slot, the UI thread copies it out into the receiver's own
// buffer.
//
// Threading: construct and destroy while neither side runs. tryPush() only on the producer
// (audio) thread; tryPop() only on the consumer (UI) thread. Name instances by direction
// (`chunksToUi`).
//
// Usage:
//   ChunkQueue chunksToUi(64, kChunkLength);
//   chunksToUi.tryPush(chunkView);                  // audio thread; false when full
//   Chunk chunk; while (chunksToUi.tryPop(chunk)) deliver(std::move(chunk));   // UI thread
#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace larkline {

class ChunkQueue {
 public:
  // capacity chunks of chunkSize samples each; both > 0.
  ChunkQueue(std::size_t capacity, std::size_t chunkSize);
  ChunkQueue(const ChunkQueue&) = delete;
  ChunkQueue& operator=(const ChunkQueue&) = delete;

  // Producer thread. chunk.size() must equal chunkSize(). False, and nothing stored, when full.
  bool tryPush(std::span<const float> chunk) noexcept;
  // Consumer thread. Replaces out's contents with the oldest chunk (allocating on this thread
  // when out has no room yet); false when the queue is empty.
  bool tryPop(std::vector<float>& out);

  std::size_t capacity() const { return capacity_; }
  std::size_t chunkSize() const { return chunkSize_; }

 private:
  std::size_t capacity_;
  std::size_t chunkSize_;
  std::vector<float> storage_;  // capacity_ slots of chunkSize_ samples
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace larkline
