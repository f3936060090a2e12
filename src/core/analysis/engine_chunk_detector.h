#pragma once
// A ChunkDetector backed by the pitch engine, with the detector's voicing rule.
#include <memory>

#include "core/analysis/offline_analysis.h"
#include "core/engine/pitch_model.h"

namespace larkline {

// The lowest and highest class centres of the model: with them, voicing depends on
// confidence alone.
inline constexpr double kDefaultFminHz = 46.875;
inline constexpr double kDefaultFmaxHz = 2093.75;

std::unique_ptr<ChunkDetector> makeEngineChunkDetector(std::shared_ptr<const PitchModel> model,
                                                       double confidenceThreshold,
                                                       double fminHz = kDefaultFminHz,
                                                       double fmaxHz = kDefaultFmaxHz);

}  // namespace larkline
