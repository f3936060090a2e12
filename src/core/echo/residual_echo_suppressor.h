#pragma once
// Turns down, frequency by frequency, what the adaptive filter leaves of the echo while someone
// sings over it. The filter never cancels a real loop completely (a speaker's path wanders by
// microseconds, which leaves a loud tone 25-35 dB down), and the residual-echo gate opens the
// whole block as soon as the singer is there, so the leftover reaches the pitch detector beside
// the voice and pulls its pitch (a tone at 450 Hz drew a 262 Hz voice 60-80 cents towards its
// sub-octave). Here each frequency at which the microphone holds no more than the far end played
// there within the echo span could explain is echo, and is turned down in the filter's output;
// the voice's other frequencies pass untouched. The same judgement as the gate's, made per
// frequency: nothing to adapt, so it holds from the first block a far end plays.
//
// Frames of two blocks, half a frame apart, Hann-windowed (its low side lobes keep a loud tone's
// leakage out of the voice's frequencies) and added back together after the gains: the output
// is one block late, and with nothing turned down it is the input exactly.
//
// Threading: one thread; process() neither allocates nor throws.
#include <chrono>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "core/echo/fft.h"

namespace larkline {

class ResidualEchoSuppressor {
 public:
  static constexpr std::size_t kBlock = 160;  // 10 ms at 16 kHz
  static constexpr std::size_t kFrame = 2 * kBlock;
  static constexpr std::size_t kLength = 512;  // the FFT's, zero-padded
  static constexpr std::size_t kBins = kLength / 2 + 1;
  // How many samples the output lags the input: the overlap-add's one block.
  static constexpr std::size_t kDelay = kBlock;

  struct Settings {
    bool enabled = true;
    // How much an echo frequency is turned down.
    double attenuationDb = 40.0;
    // How long far sound at a frequency can explain what the microphone hears there (as the gate).
    std::chrono::milliseconds echoSpan{250};
    // What the microphone may exceed the coupling by at a frequency and still be echo there. Less
    // than the gate's margin: a singer's partial a little louder than the echo beside it is kept.
    double marginDb = 6.0;
    // Below this level (dBFS of a sine) the far end plays nothing, and nothing is turned down.
    double farFloorDb = -60.0;
  };

  explicit ResidualEchoSuppressor(const Settings& settings);

  // far, raw, cleaned: one block each (kBlock samples), as the gate takes them; couplingDb: how
  // loud the far end comes back (the gate's). out (kBlock) receives the cleaned block before this
  // one with its echo frequencies turned down. Blocks of another size give silence.
  void process(std::span<const float> far, std::span<const float> raw, std::span<const float> cleaned,
               double couplingDb, std::span<float> out) noexcept;
  void reset() noexcept;

 private:
  Settings settings_;
  std::size_t spanBlocks_;
  float closedGain_;
  float farFloorPower_;
  Fft fft_;
  std::vector<float> window_;  // Hann over kFrame
  std::vector<float> farPrev_, rawPrev_, cleanedPrev_;
  std::vector<float> tail_;  // the second half of the last frame's output, still to be added
  std::vector<std::complex<float>> farAndRaw_;  // both spectra in one transform
  std::vector<std::complex<float>> output_;     // the cleaned frame, its spectrum, then back
  std::vector<float> farHistory_;               // spanBlocks_ far spectra, a ring
  std::size_t historyAt_ = 0;
  std::vector<float> gain_;  // per bin
};

}  // namespace larkline
