/*
 * Adapts the pitch engine to the chunk detector interface. A detect call sizes two buffers, lets
 * the engine fill them, and turns the filled part into frames with the confidence threshold and
 * frequency range fixed at construction. The class distributions are read straight from the
 * engine, so they belong to its latest analysis.
 */
#include "core/analysis/engine_chunk_detector.h"

#include <vector>

#include "core/detect/frames_from_outputs.h"
#include "core/engine/pitch_engine.h"

namespace larkline {

namespace {

class EngineChunkDetector final : public ChunkDetector {
 public:
  EngineChunkDetector(std::shared_ptr<const PitchModel> model, double confidenceThreshold, double fminHz,
                      double fmaxHz)
      : engine_(std::move(model)), threshold_(confidenceThreshold), fmin_(fminHz), fmax_(fmaxHz) {}

  std::vector<PitchFrame> detect(std::span<const float> samples, double chunkStartTime) override {
    const std::size_t count = engine_.frameCount(samples.size());
    // Sized before the call because the engine writes into these buffers; as members they keep
    // their capacity from chunk to chunk.
    pitch_.resize(count);
    confidence_.resize(count);
    const AnalyzeResult result = engine_.analyze(samples, pitch_, confidence_);
    if (!result.ok()) return {};  // a failed request yields no frames
    // Only the entries the engine reports as filled are converted.
    return framesFromOutputs(std::span(pitch_).first(result.frames),
                             std::span(confidence_).first(result.frames), chunkStartTime, threshold_, fmin_,
                             fmax_);
  }

  std::span<const float> classProbabilities(std::size_t frame) const override {
    return engine_.classProbabilities(frame);
  }

 private:
  PitchEngine engine_;
  double threshold_;
  double fmin_;
  double fmax_;
  std::vector<float> pitch_;
  std::vector<float> confidence_;
};

}  // namespace

std::unique_ptr<ChunkDetector> makeEngineChunkDetector(std::shared_ptr<const PitchModel> model,
                                                       double confidenceThreshold, double fminHz,
                                                       double fmaxHz) {
  return std::make_unique<EngineChunkDetector>(std::move(model), confidenceThreshold, fminHz, fmaxHz);
}

}  // namespace larkline
