/*
 * Rearranges a pitch model's weights into the memory order the fast kernels read, and adds the FFT
 * twiddles and bit-reversal table. packModel() fills the whole result and hands every convolution
 * but the last to packConv(); the last has a single output channel, so it needs no lane groups.
 */
#include "core/engine/packed_model.h"

#include <algorithm>
#include <cmath>

#include "core/engine/pitch_model.h"
#include "core/engine/reference_pipeline.h"

namespace larkline {
namespace {

namespace contract = model_contract;
constexpr std::size_t kTaps = contract::kKernel * contract::kKernel;

PackedConv packConv(const ConvLayerWeights& layer) {
  PackedConv packed;
  packed.inChannels = layer.inChannels;
  packed.outChannels = layer.outChannels;
  const std::size_t groups = groupsOf(layer.outChannels);
  // The loops write only real output channels, so the zeros promised for missing lanes must
  // already be in the new buffers. With 8 channels there is one group, and lanes 8 to 15 stay
  // untouched.
  packed.weights = AlignedBuffer(groups * kTaps * layer.inChannels * kLaneGroup);
  packed.bias = AlignedBuffer(groups * kLaneGroup);
  for (std::size_t co = 0; co < layer.outChannels; ++co) {
    const std::size_t group = co / kLaneGroup;
    const std::size_t lane = co % kLaneGroup;
    packed.bias.data()[co] = layer.bias[co];
    for (std::size_t ci = 0; ci < layer.inChannels; ++ci) {
      for (std::size_t tap = 0; tap < kTaps; ++tap) {
        // file: [co][ci][kf][kt]; packed: [group][kf][kt][ci][lane] with tap = kf * 5 + kt
        const float v = layer.weights[(co * layer.inChannels + ci) * kTaps + tap];
        // With 8 input channels, co = 17, ci = 2 and tap = 7 move from file index 3457 to group 1,
        // lane 1, packed index 4129.
        packed.weights.data()[((group * kTaps + tap) * layer.inChannels + ci) * kLaneGroup + lane] = v;
      }
    }
  }
  return packed;
}

}  // namespace

PackedModel packModel(const PitchModelWeights& w) {
  PackedModel p;

  const std::size_t length = w.frameLength;
  p.window = AlignedBuffer(length);
  std::copy(w.window.begin(), w.window.end(), p.window.data());
  p.fftTwiddles = reference::fftTwiddles(length);
  p.firstBin = w.firstBin;
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < length) ++bits;
  p.bitReversed.resize(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t reversed = 0;
    // Mirrors the low bits of i: for length 8, bits is 3 and i = 3 (011) gives 6 (110). The table
    // is a permutation only when length is a power of two.
    for (std::size_t b = 0; b < bits; ++b) reversed |= ((i >> b) & 1u) << (bits - 1 - b);
    p.bitReversed[i] = static_cast<std::uint32_t>(reversed);
  }

  for (std::size_t layer = 0; layer + 1 < contract::kConvLayers; ++layer)
    p.conv[layer] = packConv(w.conv[layer]);

  const ConvLayerWeights& last = w.conv.back();
  p.lastConv = AlignedBuffer(kTaps * last.inChannels);
  for (std::size_t ci = 0; ci < last.inChannels; ++ci)
    for (std::size_t tap = 0; tap < kTaps; ++tap)
      p.lastConv.data()[tap * last.inChannels + ci] = last.weights[ci * kTaps + tap];
  p.lastConvBias = last.bias[0];

  const std::size_t classes = w.classCount();
  p.projection = AlignedBuffer(w.binCount * PackedModel::kClassStride);
  p.projectionBias = AlignedBuffer(PackedModel::kClassStride);
  for (std::size_t c = 0; c < classes; ++c) {
    p.projectionBias.data()[c] = w.projectionBias[c];
    // Puts one bin's weights for all classes side by side. The class count must not exceed
    // kClassStride, or a row would spill into the next bin's.
    for (std::size_t f = 0; f < w.binCount; ++f)
      p.projection.data()[f * PackedModel::kClassStride + c] = w.projectionWeight[c * w.binCount + f];
  }
  return p;
}

}  // namespace larkline
