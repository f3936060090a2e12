#include "core/analysis/engine_chunk_detector.h"

#include <vector>

#include "core/engine/pitch_engine.h"
#include "core/gate/silence_gate.h"

namespace larkline {

namespace {

class EngineChunkDetector final : public ChunkDetector {
 public:
  EngineChunkDetector(std::shared_ptr<const PitchModel> model, double confidenceThreshold, double fminHz,
                      double fmaxHz)
      : engine_(std::move(model)), threshold_(confidenceThreshold), fmin_(fminHz), fmax_(fmaxHz) {}

  std::vector<PitchFrame> detect(std::span<const float> samples, double chunkStartTime) override {
    const std::size_t count = engine_.frameCount(samples.size());
    pitch_.resize(count);
    confidence_.resize(count);
    const AnalyzeResult result = engine_.analyze(samples, pitch_, confidence_);
    std::vector<PitchFrame> frames;
    if (!result.ok()) return frames;  // a failed request yields no frames
    frames.reserve(result.frames);
    for (std::size_t u = 0; u < result.frames; ++u) {
      const double hz = pitch_[u];
      const double confidence = confidence_[u];
      frames.push_back({hz, confidence, confidence >= threshold_ && hz >= fmin_ && hz <= fmax_,
                        frameTimestamp(chunkStartTime, u)});
    }
    return frames;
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
