#pragma once
// Fixed-capacity, lock-free queue from exactly one producer thread to exactly one consumer thread.
//
// Threading: tryPush() only on the producer thread, tryPop() only on the consumer thread; each
// side is wait-free and never allocates. Name each instance for its direction
// (`commandsToAudio`, `chunksToUi`) so that readers know which thread is which.
//
// Usage:
//   SpscQueue<ToneCommand, 256> commandsToAudio;
//   commandsToAudio.tryPush(command);              // UI thread; false when full
//   while (auto c = commandsToAudio.tryPop()) {}   // audio thread
#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace larkline {

template <class T, std::size_t Capacity>
class SpscQueue {
  static_assert(Capacity > 0);
  static_assert(std::is_nothrow_copy_constructible_v<T> && std::is_nothrow_copy_assignable_v<T>,
                "elements are copied in and out on real-time threads");

 public:
  SpscQueue() = default;
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  // Producer thread. False, and nothing stored, when the queue is full.
  bool tryPush(const T& value) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == Capacity) return false;
    slots_[tail % Capacity] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer thread. The oldest element, or nothing when the queue is empty.
  std::optional<T> tryPop() noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (tail_.load(std::memory_order_acquire) == head) return std::nullopt;
    std::optional<T> value(slots_[head % Capacity]);
    head_.store(head + 1, std::memory_order_release);
    return value;
  }

  static constexpr std::size_t capacity() { return Capacity; }

 private:
  // Ever-growing counters; their difference is the fill level (wrap-around of size_t is fine).
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
  std::array<T, Capacity> slots_{};
};

}  // namespace larkline
