#include "core/engine/packed_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/engine/pitch_model.h"

namespace larkline {
namespace {

namespace contract = model_contract;
constexpr std::size_t kTaps = contract::kKernel * contract::kKernel;

PackedConv packConv(const ConvLayerWeights& layer) {
  PackedConv packed;
  packed.inChannels = layer.inChannels;
  packed.outChannels = layer.outChannels;
  const std::size_t groups = groupsOf(layer.outChannels);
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
        packed.weights.data()[((group * kTaps + tap) * layer.inChannels + ci) * kLaneGroup + lane] = v;
      }
    }
  }
  return packed;
}

}  // namespace

PackedModel packModel(const PitchModelWeights& w) {
  PackedModel p;

  // Angles reduced modulo L in integers, so cos and sin are evaluated exactly in double.
  const std::size_t length = w.frameLength;
  p.window = AlignedBuffer(length);
  std::copy(w.window.begin(), w.window.end(), p.window.data());
  p.dft = AlignedBuffer(PackedModel::kFoldedLength * PackedModel::kBinGroups * 2 * kLaneGroup);
  for (std::size_t n = 0; n < PackedModel::kFoldedLength; ++n) {
    for (std::size_t k = 0; k < w.binCount; ++k) {
      const std::size_t bin = w.firstBin + k;
      const double angle =
          2.0 * std::numbers::pi * static_cast<double>((bin * n) % length) / static_cast<double>(length);
      float* row = p.dft.data() + (n * PackedModel::kBinGroups + k / kLaneGroup) * 2 * kLaneGroup;
      row[k % kLaneGroup] = static_cast<float>(std::cos(angle));
      row[kLaneGroup + k % kLaneGroup] = static_cast<float>(-std::sin(angle));
    }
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
    for (std::size_t f = 0; f < w.binCount; ++f)
      p.projection.data()[f * PackedModel::kClassStride + c] = w.projectionWeight[c * w.binCount + f];
  }
  return p;
}

}  // namespace larkline
