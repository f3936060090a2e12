/*
 * Passes fixed-size chunks through a ring of slots in one flat array. head_ and tail_ count up;
 * their difference is the fill level and their remainder by capacity_ picks the slot. Each side
 * stores only its own counter, after its copy, so the other never meets a half-copied slot.
 */
#include "core/audio/chunk_queue.h"

#include <algorithm>
#include <stdexcept>

namespace larkline {

ChunkQueue::ChunkQueue(std::size_t capacity, std::size_t chunkSize)
    : capacity_(capacity), chunkSize_(chunkSize) {
  if (capacity == 0 || chunkSize == 0) throw std::invalid_argument("chunk queue: empty capacity");
  storage_.assign(capacity * chunkSize, 0.0f);
}

bool ChunkQueue::tryPush(std::span<const float> chunk) noexcept {
  if (chunk.size() != chunkSize_) return false;
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  // With capacity 64, tail 70 and head 6 mean full: slot 70 % 64 = 6 is still unread.
  if (tail - head_.load(std::memory_order_acquire) == capacity_) return false;
  std::copy(chunk.begin(), chunk.end(),
            storage_.begin() + static_cast<std::ptrdiff_t>((tail % capacity_) * chunkSize_));
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

bool ChunkQueue::tryPop(std::vector<float>& out) {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (tail_.load(std::memory_order_acquire) == head) return false;
  const auto first = storage_.begin() + static_cast<std::ptrdiff_t>((head % capacity_) * chunkSize_);
  out.assign(first, first + static_cast<std::ptrdiff_t>(chunkSize_));
  head_.store(head + 1, std::memory_order_release);
  return true;
}

}  // namespace larkline
