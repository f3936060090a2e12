#pragma once
// Mutes what the adaptive filter leaves of the echo. The filter learns the echo path only at the
// frequencies the far end has played, so each new pitch of a guide reaches the microphone at
// nearly full level until it adapts, long enough for the pitch detector to find it; and once it
// has, its leftovers are still loud enough to be heard. The gate needs no adaptation: a block
// whose microphone signal, frequency by frequency, is no louder than what the far end played
// there within the last echo span could explain is echo, and is turned down. A voice, or
// anything else, at frequencies the far end did not play keeps the block open. How loud the
// far end comes back (the coupling) is learned from blocks the filter has clearly cleaned, so
// a singer on the far end's very pitch keeps the block open once louder than its echo by the
// margin; a quieter one is muted with it (headphones separate the two).
//
// Threading: one thread; process() neither allocates nor throws.
#include <chrono>
#include <cstddef>
#include <span>
#include <vector>

#include "core/echo/frequency_power.h"

namespace larkline {

class ResidualEchoGate {
 public:
  struct Settings {
    bool enabled = true;
    // How much an echo block is turned down.
    double attenuationDb = 60.0;
    // How long far sound at a frequency can explain what the microphone hears there: the
    // echo's delay after the far block it is paired with, and its reverberation.
    std::chrono::milliseconds echoSpan{250};
    // The loudest the echo can be against the far end (speaker, room and microphone gain): the
    // coupling assumed until it is learned, and its upper bound.
    double couplingDb = 0.0;
    // What the microphone may exceed the learned coupling by and still be echo.
    double marginDb = 10.0;
    // A block the filter took this much out of, while the far end played, is echo through and
    // through: the coupling is learned from it.
    double learnAfterDb = 15.0;
    // A block is echo while what the far end cannot explain stays this far below the block.
    double foreignBelowDb = 30.0;
    // Below this level (dBFS of a sine) the far end plays nothing.
    double farFloorDb = -60.0;
  };

  explicit ResidualEchoGate(const Settings& settings);

  // far: the block paired with this near block; raw: the microphone block; cleaned: the
  // filter's output for it, turned down in place when the block is echo. All the same length
  // (10 ms).
  void process(std::span<const float> far, std::span<const float> raw, std::span<float> cleaned) noexcept;
  // How loud the far end comes back, as learned so far.
  double couplingDb() const noexcept { return couplingDb_; }
  void reset() noexcept;

 private:
  void learnCoupling(std::span<const float> raw, std::span<const float> cleaned, float loudestFar) noexcept;

  Settings settings_;
  std::size_t spanBlocks_;
  float closedGain_;
  double couplingDb_;
  float foreignShare_;
  float farFloorPower_;
  FrequencyPower farPower_, rawPower_;
  std::vector<float> farHistory_;  // spanBlocks_ far spectra, a ring
  std::size_t historyAt_ = 0;
  std::vector<float> played_;  // per bin: the far end's loudest over the span
  float gain_ = 1.0f;
};

}  // namespace larkline
