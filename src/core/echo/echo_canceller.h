#pragma once
// Removes from the microphone what the speaker played: an adaptive echo canceller (speexdsp)
// on 10 ms blocks of 16 kHz mono, with no noise suppression and no gain control, so whatever
// is not echo reaches the pitch detector as it was sung; then a residual-echo gate
// (residual_echo_gate.h) mutes the blocks that hold nothing but echo the filter left, and a
// residual-echo suppressor (residual_echo_suppressor.h) turns down the frequencies of the other
// blocks that hold nothing but echo. The suppressor hands each block on one block (10 ms) late.
//
// Threading: construct and destroy anywhere; everything else from one thread (the audio
// thread). Nothing allocates, locks or throws after construction.
//
// Usage (both streams' callbacks on the same main loop thread):
//   EchoCanceller canceller;
//   canceller.observeTiming(nearStartUs, farStartUs);  // when the streams' timing is known
//   canceller.feedFar(referenceSamples);              // what the output device played, any length
//   canceller.feedNear(micBlock, nowUs);              // kBlock samples
//   canceller.drain(nowUs, [](std::span<const float> cleaned) { ... });  // in order
//
// Alignment: every far and near sample has an index (its count since the start); the near
// sample j is paired with the far sample j + offset, the offset coming from when each stream
// captured its samples (observeTiming), less a lead that lets the reference's own delivery
// jitter pass. Delivery never moves the pairing: a busy machine hands the two streams over in
// bursts, in either order, and a burst only changes how long samples wait, never which far
// sample meets which near one. A near block whose far end has not arrived yet waits for it (at
// most maxWait, for a reference that stopped delivering); far samples no near block needs any
// more are dropped. After the first `settle`, the offset is moved only when the measured one
// stays more than reseekAfter away from it for a second (clock drift, lost samples), and the
// filter learns the new delay afresh. Until the first timing, the near end passes unchanged.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/echo/residual_echo_gate.h"
#include "core/echo/residual_echo_suppressor.h"

struct SpeexEchoState_;

namespace larkline {

class EchoCanceller {
 public:
  static constexpr int kRate = 16000;
  static constexpr std::size_t kBlock = kRate / 100;  // 10 ms
  // How many samples the cleaned signal lags the microphone once aligned (the suppressor's
  // block); before the first timing the near end passes without it. Whatever is timed against
  // the raw microphone (a latency measured on it) comes this much earlier in the cleaned one.
  static constexpr std::size_t kAddedDelay = ResidualEchoSuppressor::kDelay;
  static constexpr double kAddedDelaySeconds = static_cast<double>(kAddedDelay) / kRate;

  struct Settings {
    // The longest echo path after the bulk delay the filter can model; longer costs CPU.
    std::chrono::milliseconds tail{200};
    // How much earlier than a near sample its far partner was captured: the far end's delivery
    // jitter (fragments of ~20 ms), so that a near block rarely waits. An echo must come at
    // least this late after the monitor (output latency and the air) to be cancelled.
    std::chrono::milliseconds lead{20};
    // The longest a near block waits for its far end before it is cleaned with silence for it.
    std::chrono::milliseconds maxWait{60};
    // The most far and near audio kept waiting; beyond that the oldest is given up.
    std::chrono::milliseconds capacity{1000};
    // The streams' first timing snapshots can be stale: for this long after the start the
    // pairing follows every new measurement.
    std::chrono::milliseconds settle{1500};
    // Afterwards a measured offset this far from the one in use, for a second, moves it. The
    // filter's tail absorbs smaller errors, and the snapshots of two streams on one clock
    // wander by a few milliseconds over seconds, which must not cost the learned path.
    std::chrono::milliseconds reseekAfter{30};
    ResidualEchoGate::Settings gate{};
    ResidualEchoSuppressor::Settings suppressor{};
  };

  EchoCanceller();  // default Settings
  explicit EchoCanceller(const Settings& settings);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // When near sample 0 and far sample 0 (since construction or reset) were captured, in µs of
  // one clock for both, as the streams' timing tells it; called as often as it is known.
  void observeTiming(std::int64_t nearStartUs, std::int64_t farStartUs) noexcept;
  // Appends reference samples (16 kHz mono, nominally in [-1, 1]; non-finite values count as 0).
  void feedFar(std::span<const float> samples) noexcept;
  // Appends one near block of exactly kBlock samples (other sizes are ignored) and hands on
  // what can be cleaned now, as drain() does. nowUs: any monotonic clock, in µs.
  template <class OnBlock>
  void feedNear(std::span<const float> block, std::int64_t nowUs, OnBlock&& onBlock) noexcept {
    if (block.size() != kBlock) return;
    // A full queue gives up waiting for its oldest block's far end.
    if (heldCount_ == heldSince_.size()) onBlock(std::span<const float>(cleanOldest(nowUs)));
    hold(block, nowUs);
    drain(nowUs, onBlock);
  }
  // Hands every waiting near block that can be cleaned now, in order, to onBlock (kBlock
  // samples, finite, within [-1, 1]).
  template <class OnBlock>
  void drain(std::int64_t nowUs, OnBlock&& onBlock) noexcept {
    while (heldCount_ > 0 && (!aligned_ || farArrived() || nowUs - heldSince_[heldHead_] > maxWaitUs_)) {
      onBlock(std::span<const float>(cleanOldest(nowUs)));
    }
  }

  bool aligned() const noexcept { return aligned_; }
  // The far index paired with near index 0.
  std::int64_t offset() const noexcept { return offset_; }
  std::size_t heldNear() const noexcept { return heldCount_; }
  // Far samples the pairing wanted but that had not arrived, or were already given up.
  std::uint64_t paddedFar() const noexcept { return paddedFar_; }
  std::uint64_t reseeks() const noexcept { return reseeks_; }
  // Near blocks that waited for their far end, and the longest wait: the latency the pairing
  // adds beyond the block itself.
  std::uint64_t waitedBlocks() const noexcept { return waitedBlocks_; }
  std::int64_t longestWaitUs() const noexcept { return longestWaitUs_; }
  const ResidualEchoGate& gate() const noexcept { return gate_; }

  // Forgets both queues, the timing and the learned echo path (after a pause or a new device).
  void reset() noexcept;

 private:
  void hold(std::span<const float> block, std::int64_t nowUs) noexcept;
  bool farArrived() const noexcept;
  std::span<const float> cleanOldest(std::int64_t nowUs) noexcept;

  struct StateDeleter {
    void operator()(SpeexEchoState_* state) const noexcept;
  };
  std::unique_ptr<SpeexEchoState_, StateDeleter> state_;
  ResidualEchoGate gate_;
  ResidualEchoSuppressor suppressor_;
  const std::int64_t leadSamples_;
  const std::int64_t maxWaitUs_;
  const std::int64_t reseekSamples_;
  const std::int64_t settleSamples_;

  std::vector<float> far_;     // ring of far samples, indexes [farEnd_ - farQueued_, farEnd_)
  std::int64_t farEnd_ = 0;    // index of the next far sample fed
  std::size_t farQueued_ = 0;  // how many of the newest are still kept

  std::vector<float> held_;              // ring of near blocks waiting
  std::vector<std::int64_t> heldSince_;  // when each arrived
  std::size_t heldHead_ = 0;             // oldest waiting block
  std::size_t heldCount_ = 0;
  std::int64_t nearNext_ = 0;  // index of the next near sample to be cleaned
  std::int64_t nearFed_ = 0;   // index of the next near sample fed

  bool aligned_ = false;
  std::int64_t offset_ = 0;
  std::int64_t awaySince_ = -1;  // near index since which the measured offset stays away
  std::uint64_t paddedFar_ = 0;
  std::uint64_t reseeks_ = 0;
  std::uint64_t waitedBlocks_ = 0;
  std::int64_t longestWaitUs_ = 0;

  std::vector<float> farBlock_, filteredBlock_, outBlock_;
  std::vector<std::int16_t> farPcm_, nearPcm_, outPcm_;
};

}  // namespace larkline
