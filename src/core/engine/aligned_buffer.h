#pragma once
// A fixed-size, zero-initialised float buffer aligned for the widest SIMD loads (64 bytes,
// one AVX-512 register and one cache line). Owns its memory; movable, not copyable.

#include <cstddef>
#include <memory>
#include <new>
#include <span>

namespace larkline {

class AlignedBuffer {
 public:
  static constexpr std::size_t kAlignment = 64;

  AlignedBuffer() = default;
  // Throws std::bad_alloc when the memory cannot be had.
  explicit AlignedBuffer(std::size_t count) : size_(count) {
    if (count == 0) return;
    if (count > (SIZE_MAX - kAlignment) / sizeof(float)) throw std::bad_alloc();
    data_.reset(static_cast<float*>(::operator new (count * sizeof(float), std::align_val_t{kAlignment})));
    std::uninitialized_fill_n(data_.get(), count, 0.0f);
  }

  float* data() { return data_.get(); }
  const float* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::span<float> span() { return {data_.get(), size_}; }
  std::span<const float> span() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(float* p) const { ::operator delete (p, std::align_val_t{kAlignment}); }
  };
  std::unique_ptr<float[], Free> data_;
  std::size_t size_ = 0;
};

}  // namespace larkline
