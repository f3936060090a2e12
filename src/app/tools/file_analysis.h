#pragma once
// What the file tools share: choosing the pitch model and turning 16 kHz samples into frames
// the way live monitoring does.
//
//   const LoadResult model = loadToolModel(options.modelPath, embeddedModel);
//   const auto frames = analyseFrames(samples, model.model, {.smooth = true}, progress);
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/analysis/offline_analysis.h"
#include "core/engine/pitch_model.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct FrameAnalysisOptions {
  double confidence = 0.4;
  double inputThresholdDb = -55;
  int threads = 1;
  bool smooth = false;  // whole-phrase path decoding
  bool precise = true;  // refine voiced frames in the waveform
};

// The model at `modelPath`, or the built-in one when the path is empty.
LoadResult loadToolModel(const std::string& modelPath, std::span<const std::byte> embeddedModel);

std::vector<PitchFrame> analyseFrames(std::span<const float> samples,
                                      const std::shared_ptr<const PitchModel>& model,
                                      const FrameAnalysisOptions& options,
                                      const AnalysisProgress& progress = {});

}  // namespace larkline
