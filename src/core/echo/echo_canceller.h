#pragma once
// Removes from the microphone what the speaker played: an adaptive echo canceller (speexdsp)
// on 10 ms blocks of 16 kHz mono, with no noise suppression and no gain control, so whatever
// is not echo reaches the pitch detector as it was sung.
//
// Threading: construct and destroy anywhere; feedFar(), process(), setDelay() and reset() from
// one thread (the audio thread). None of them allocates, locks or throws.
//
// Usage (both streams' callbacks on the same main loop thread):
//   EchoCanceller canceller;
//   canceller.feedFar(referenceSamples);   // what the output device played, any length
//   canceller.process(micBlock);           // kBlock samples, cleaned in place
//
// Alignment: far samples wait in a queue and each near block is paired with the oldest
// kBlock of them. The queue's length is the bulk delay between the reference and its echo:
// setDelay() asks for at least that much, and a queue that grows past delay + slack (the far
// clock running faster, or a burst after a stall) is cut back to it; a queue that runs dry is
// padded with silence. The adaptive filter models whatever is left of the echo path, up to the
// tail length.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct SpeexEchoState_;

namespace larkline {

class EchoCanceller {
 public:
  static constexpr int kRate = 16000;
  static constexpr std::size_t kBlock = kRate / 100;  // 10 ms

  struct Settings {
    // The longest echo path after the bulk delay the filter can model; longer costs CPU.
    std::chrono::milliseconds tail{200};
    // Jitter the far queue may show before it is cut back: the two streams deliver in
    // fragments of ~20 ms at unrelated moments.
    std::chrono::milliseconds slack{40};
    // The most far end kept waiting; beyond that the oldest samples are lost.
    std::chrono::milliseconds capacity{1000};
  };

  EchoCanceller();  // default Settings
  explicit EchoCanceller(const Settings& settings);
  ~EchoCanceller();
  EchoCanceller(const EchoCanceller&) = delete;
  EchoCanceller& operator=(const EchoCanceller&) = delete;

  // Appends reference samples (16 kHz mono, nominally in [-1, 1]; non-finite values count as 0).
  void feedFar(std::span<const float> samples) noexcept;
  // Cleans one near block of exactly kBlock samples in place (other sizes are left unchanged).
  // The output is finite and within [-1, 1].
  void process(std::span<float> block) noexcept;

  // The bulk delay from a reference sample being fed to its echo reaching process(), as far
  // as the streams' latencies tell it (clamped to the queue's capacity).
  void setDelay(std::chrono::microseconds delay) noexcept;
  std::chrono::microseconds delay() const noexcept;
  std::size_t queuedFar() const noexcept { return queued_; }
  // Far samples dropped because the queue was full or ran ahead (drift, bursts).
  std::uint64_t droppedFar() const noexcept { return droppedFar_; }
  // Far samples made up as silence because the queue ran dry.
  std::uint64_t paddedFar() const noexcept { return paddedFar_; }

  // Forgets the queued far end and the learned echo path (after a pause or a new device).
  void reset() noexcept;

 private:
  void dropOldest(std::size_t count) noexcept;

  struct StateDeleter {
    void operator()(SpeexEchoState_* state) const noexcept;
  };
  std::unique_ptr<SpeexEchoState_, StateDeleter> state_;
  std::vector<float> far_;  // ring of queued far samples
  std::size_t head_ = 0;    // oldest queued sample
  std::size_t queued_ = 0;
  std::size_t delaySamples_ = 0;
  std::size_t slackSamples_;
  std::uint64_t droppedFar_ = 0;
  std::uint64_t paddedFar_ = 0;
  std::vector<std::int16_t> farPcm_, nearPcm_, outPcm_;
};

}  // namespace larkline
