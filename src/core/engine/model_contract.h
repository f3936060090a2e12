#pragma once
// The interface and geometry a pitch model file must have. The loader checks every file
// against these values; the fast kernels are written for exactly this geometry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/signal/signal_contract.h"

namespace larkline::model_contract {

inline constexpr std::string_view kInputName = "input_audio";            // float [1, N]
inline constexpr std::string_view kPitchOutputName = "pitch_hz";         // float [1, frames], first
inline constexpr std::string_view kConfidenceOutputName = "confidence";  // float [1, frames]

inline constexpr std::size_t kHop = 256;           // samples per frame: 16 ms
inline constexpr std::size_t kFrameLength = 1024;  // STFT window
// Zeros added at each end, (kFrameLength - kHop) / 2, so that N samples give floor(N / kHop)
// frames and frame u is centred on sample kHop * u + kFrameCentreOffset.
inline constexpr std::size_t kPad = 384;
// The model reads the live signal as the rest of the program cuts and stamps it.
static_assert(kHop == kFrameHop, "one model frame per signal frame");
static_assert(kPad == (kFrameLength - kHop) / 2, "N samples give floor(N / kHop) frames");
static_assert((kFrameLength - 1) / 2.0 - static_cast<double>(kPad) == kFrameCentreOffset,
              "frame timestamps sit at the centre of the model's window");
static_assert(kChunkLength % kHop == 0, "a chunk gives whole frames");
inline constexpr std::size_t kSpectrumBins = kFrameLength / 2 + 1;  // one-sided STFT: 513
inline constexpr std::size_t kBinCount = 132;  // kept bins, 3..134 in the model (46.875..2093.75 Hz)
inline constexpr std::size_t kKernel = 5;      // every spectrogram convolution is 5 x 5, "same" size
inline constexpr std::size_t kKernelHalo = kKernel / 2;  // zero rows/columns around each map: 2
inline constexpr std::size_t kConvLayers = 5;
inline constexpr std::array<std::size_t, kConvLayers + 1> kChannels = {1, 8, 16, 32, 64, 1};
inline constexpr std::size_t kClassCount = 200;  // pitch classes of the projection and softmax
// STFT joined the default operator set at version 17.
inline constexpr std::int64_t kMinOpsetVersion = 17;

}  // namespace larkline::model_contract
