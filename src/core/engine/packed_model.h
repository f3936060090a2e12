#pragma once
// Weights of a PitchModel rearranged for the fast kernels (fast_pipeline.h), built once at load
// and read-only afterwards. Every layout is independent of the SIMD target: output channels
// and bins come in groups of 16 lanes, which an AVX-512 register holds once, an AVX2 register
// twice over and a 128-bit register four times over.

#include <array>
#include <cstddef>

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
  // The window is symmetric only by accident of the file, so the DFT folds the windowed frame
  // instead: with v[n] = w[n] x[n], for the real part v[n] and v[L - n] share cos(2 pi k n / L),
  // for the imaginary part they share sin with opposite signs. That halves the table.
  //   even[n] = v[n] + v[L - n], odd[n] = v[n] - v[L - n]   (n = 1 .. L/2 - 1)
  //   even[0] = v[0], even[L/2] = v[L/2], odd[0] = odd[L/2] = 0
  //   re[k] = sum_{n=0}^{L/2} even[n] cos(2 pi (first + k) n / L)
  //   im[k] = -sum_{n=0}^{L/2} odd[n] sin(2 pi (first + k) n / L)
  static constexpr std::size_t kFoldedLength = model_contract::kFrameLength / 2 + 1;  // 513
  static constexpr std::size_t kBinGroups = groupsOf(model_contract::kBinCount);      // 9
  AlignedBuffer window;  // [kFrameLength], the file's analysis window
  AlignedBuffer dft;     // [kFoldedLength][kBinGroups][cos 16 | -sin 16], bins past kBinCount 0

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
