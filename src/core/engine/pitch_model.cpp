/*
 * Checks model weights against the fixed contract and turns accepted ones into an immutable model
 * that owns the weights and a packed layout derived from them. The constructor checks nothing, so
 * fromWeights runs checkModelWeights first and returns either a model or a text. The check stops
 * at the first mismatch, in an order that confirms a size before later tests multiply by it.
 */
#include "core/engine/pitch_model.h"

#include <cmath>
#include <new>

#include "core/engine/packed_model.h"

namespace larkline {
namespace {

namespace contract = model_contract;

// An empty vector passes, so callers compare the size first.
bool allFinite(const std::vector<float>& values) {
  for (const float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

std::string sizeMismatch(const std::string& what, std::size_t actual, std::size_t expected) {
  return what + " is " + std::to_string(actual) + ", expected " + std::to_string(expected);
}

}  // namespace

std::string checkModelWeights(const PitchModelWeights& w) {
  if (w.padBefore != contract::kPad || w.padAfter != contract::kPad)
    return "the padding is " + std::to_string(w.padBefore) + " + " + std::to_string(w.padAfter) +
           " samples, expected " + std::to_string(contract::kPad) + " + " + std::to_string(contract::kPad);
  if (w.frameLength != contract::kFrameLength)
    return sizeMismatch("the STFT frame length", w.frameLength, contract::kFrameLength);
  if (w.hop != contract::kHop) return sizeMismatch("the STFT hop", w.hop, contract::kHop);
  if (w.window.size() != w.frameLength)
    return sizeMismatch("the STFT window length", w.window.size(), w.frameLength);
  if (!allFinite(w.window)) return "the STFT window holds a value that is not finite";
  if (w.binCount != contract::kBinCount)
    return sizeMismatch("the number of kept bins", w.binCount, contract::kBinCount);
  if (w.firstBin + w.binCount > contract::kSpectrumBins) return "the kept bins lie outside the spectrum";
  // Zero is refused because a silent bin has magnitude 0, and its logarithm would be minus
  // infinity.
  if (!std::isfinite(w.magnitudeEpsilon) || !(w.magnitudeEpsilon > 0))
    return "the magnitude epsilon must be a positive number";
  if (w.conv.size() != contract::kConvLayers)
    return sizeMismatch("the number of convolutions", w.conv.size(), contract::kConvLayers);
  for (std::size_t i = 0; i < w.conv.size(); ++i) {
    const auto& layer = w.conv[i];
    const std::string name = "convolution " + std::to_string(i + 1);
    if (layer.inChannels != contract::kChannels[i] || layer.outChannels != contract::kChannels[i + 1])
      return name + " maps " + std::to_string(layer.inChannels) + " -> " + std::to_string(layer.outChannels) +
             " channels, expected " + std::to_string(contract::kChannels[i]) + " -> " +
             std::to_string(contract::kChannels[i + 1]);
    // With 25 taps per channel pair, a layer from 8 to 16 channels needs 16 * 8 * 25 = 3200
    // weights and 16 biases.
    const std::size_t taps = contract::kKernel * contract::kKernel;
    if (layer.weights.size() != layer.outChannels * layer.inChannels * taps)
      return sizeMismatch(name + " weight count", layer.weights.size(),
                          layer.outChannels * layer.inChannels * taps);
    if (layer.bias.size() != layer.outChannels)
      return sizeMismatch(name + " bias count", layer.bias.size(), layer.outChannels);
    if (!allFinite(layer.weights) || !allFinite(layer.bias))
      return name + " holds a value that is not finite";
  }
  // classCount() is the length of classCentresHz, so this also fixes the size of the centre table.
  if (w.classCount() != contract::kClassCount)
    return sizeMismatch("the number of pitch classes", w.classCount(), contract::kClassCount);
  if (w.projectionWeight.size() != w.classCount() * w.binCount)
    return sizeMismatch("the projection weight count", w.projectionWeight.size(),
                        w.classCount() * w.binCount);
  if (w.projectionBias.size() != w.classCount())
    return sizeMismatch("the projection bias count", w.projectionBias.size(), w.classCount());
  if (!allFinite(w.projectionWeight) || !allFinite(w.projectionBias))
    return "the projection holds a value that is not finite";
  for (const float c : w.classCentresHz)
    if (!std::isfinite(c) || !(c > 0)) return "the class centres must be positive frequencies";
  if (w.classHalfWidth >= w.classCount()) return "the class window half width is out of range";
  // Zero is allowed here: the pitch window includes the peak class, whose probability is above
  // zero, so the divisor stays positive.
  if (!std::isfinite(w.confidenceEpsilon) || w.confidenceEpsilon < 0)
    return "the confidence epsilon must be a non-negative number";
  return {};
}

LoadResult PitchModel::fromWeights(PitchModelWeights weights) {
  try {
    if (auto problem = checkModelWeights(weights); !problem.empty()) return {nullptr, std::move(problem)};
    return {std::make_shared<const PitchModel>(Token{}, std::move(weights)), {}};
  } catch (const std::bad_alloc&) {
    return {nullptr, "out of memory while preparing the pitch model"};
  }
}

// weights_ is declared before packed_ and so is initialised first; packModel depends on that
// order, as it reads the member after the move.
PitchModel::PitchModel(Token, PitchModelWeights weights)
    : weights_(std::move(weights)), packed_(std::make_unique<const PackedModel>(packModel(weights_))) {}

// Defined here because the header only forward-declares PackedModel, and unique_ptr needs the
// complete type to delete it.
PitchModel::~PitchModel() = default;

std::size_t PitchModel::frameCount(std::size_t samples) const {
  const std::size_t padded = samples + weights_.padBefore + weights_.padAfter;
  // The second test keeps the unsigned subtraction below from wrapping.
  if (samples < weights_.hop || padded < weights_.frameLength) return 0;
  // Equals samples / hop rounded down when the padding totals frameLength - hop. For instance hop
  // 4, frame length 16 and padding 6 + 6 turn 11 samples into 23, and (23 - 16) / 4 + 1 = 2.
  return (padded - weights_.frameLength) / weights_.hop + 1;
}

}  // namespace larkline
