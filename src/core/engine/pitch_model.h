#pragma once
// The swift-f0 pitch model, loaded from its ONNX file and checked against the model contract
// (model_contract.h). Immutable once loaded: any number of threads may read one PitchModel at
// the same time, and engines share it through std::shared_ptr<const PitchModel>.
//
//   auto loaded = PitchModel::loadFile("model.onnx");
//   if (!loaded) report(loaded.error);   // a clear text, never an exception or a crash
//   PitchEngine engine(loaded.model);

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/engine/model_contract.h"

namespace larkline {

// One 5 x 5 convolution over (frequency x time), "same" output size, followed by a rectifier.
struct ConvLayerWeights {
  std::size_t inChannels = 0;
  std::size_t outChannels = 0;
  std::vector<float> weights;  // [outChannels][inChannels][5 frequency][5 time], as in the file
  std::vector<float> bias;     // [outChannels]
};

// Every weight and constant of the graph, as read from the file.
struct PitchModelWeights {
  std::size_t padBefore = 0;    // zero samples added before the audio
  std::size_t padAfter = 0;     // and after it
  std::size_t frameLength = 0;  // STFT window length
  std::size_t hop = 0;          // STFT frame step
  std::vector<float> window;    // [frameLength], the analysis window stored in the file
  std::size_t firstBin = 0;     // kept STFT bins: [firstBin, firstBin + binCount)
  std::size_t binCount = 0;
  float magnitudeEpsilon = 0;           // spectrogram = ln(|X| + magnitudeEpsilon)
  std::vector<ConvLayerWeights> conv;   // kConvLayers layers, 1 -> 8 -> 16 -> 32 -> 64 -> 1 channels
  std::vector<float> projectionWeight;  // [classCount][binCount]
  std::vector<float> projectionBias;    // [classCount]
  std::vector<float> classCentresHz;    // [classCount]
  std::size_t classHalfWidth = 0;       // classes within this distance of the peak form the window
  // pitch = sum over the window of p * centre / (confidence + confidenceEpsilon)
  float confidenceEpsilon = 0;

  std::size_t classCount() const { return classCentresHz.size(); }
};

struct PackedModel;  // derived layouts for the fast kernels (packed_model.h)
class PitchModel;

struct LoadResult {
  std::shared_ptr<const PitchModel> model;  // set on success
  std::string error;                        // set on failure
  explicit operator bool() const { return model != nullptr; }
};

class PitchModel {
 public:
  // Parses an ONNX file held in memory (for instance embedded in the executable).
  static LoadResult load(std::span<const std::byte> bytes);
  static LoadResult loadFile(const std::filesystem::path& path);
  // Builds a model from weights that were not read from a file (tests use small synthetic
  // ones). The same contract checks apply.
  static LoadResult fromWeights(PitchModelWeights weights);

  ~PitchModel();
  PitchModel(const PitchModel&) = delete;
  PitchModel& operator=(const PitchModel&) = delete;

  const PitchModelWeights& weights() const { return weights_; }
  const PackedModel& packed() const { return *packed_; }

  // Frames produced for a request of `samples` samples: floor(samples / hop), and none below
  // one hop.
  std::size_t frameCount(std::size_t samples) const;

 private:
  struct Token {};

 public:
  PitchModel(Token, PitchModelWeights weights);

 private:
  PitchModelWeights weights_;
  std::unique_ptr<const PackedModel> packed_;
};

// Checks weights against the contract; returns an empty string when they satisfy it.
std::string checkModelWeights(const PitchModelWeights& weights);

}  // namespace larkline
