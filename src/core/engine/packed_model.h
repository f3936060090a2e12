#pragma once
// Weights of a PitchModel rearranged for the fast kernels (fast_pipeline.h), built once at load
// and read-only afterwards. Every layout is independent of the SIMD target: output channels
// and bins come in groups of 16 lanes, which an AVX-512 register holds once, an AVX2 register
// twice over and a 128-bit register four times over.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/engine/aligned_buffer.h"
#include "core/engine/model_contract.h"

namespace larkline {

struct PitchModelWeights;

inline constexpr std::size_t kLaneGroup = 16;

constexpr std::size_t groupsOf(std::size_t count) { return (count + kLaneGroup - 1) / kLaneGroup; }

// A 5 x 5 convolution with at least 8 output channels.
struct PackedConv {
  std::size_t inChannels = 0;
  std::size_t outChannels = 0;
  AlignedBuffer weights;  // [groupsOf(out)][5 frequency][5 time][inChannels][16]; missing channels 0
  AlignedBuffer bias;     // [groupsOf(out) * 16]
};

struct PackedModel {
  // The spectrum comes from a radix-2 FFT with ONNX Runtime's rounding (see
  // reference::logSpectrogram): its float factors w(m), m = 0 .. L - 1, as (cos, sin) pairs, and
  // the bit-reversed order in which a frame enters it.
  std::vector<float> fftTwiddles;          // [kFrameLength][2]
  std::vector<std::uint32_t> bitReversed;  // [kFrameLength]
  AlignedBuffer window;                    // [kFrameLength], the file's analysis window
  std::size_t firstBin = 0;                // FFT output of spectrogram row 0

  std::array<PackedConv, model_contract::kConvLayers - 1> conv;  // layers 1..4

  // The last layer has one output channel: [5 frequency][5 time][inChannels].
  AlignedBuffer lastConv;
  float lastConvBias = 0;

  static constexpr std::size_t kClassStride = groupsOf(model_contract::kClassCount) * kLaneGroup;  // 208
  AlignedBuffer projection;      // [kBinCount][kClassStride], transposed from the file's [class][bin]
  AlignedBuffer projectionBias;  // [kClassStride]
};

PackedModel packModel(const PitchModelWeights& weights);

}  // namespace larkline
