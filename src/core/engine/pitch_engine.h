#pragma once
// Runs the pitch model on blocks of 16 kHz mono samples with the fast kernels: one thread per
// call, no heap allocation after warm-up. An engine owns its working memory (one arena sized
// for the longest request seen so far, one chunk from the start) and is used by one thread
// at a time; the model it reads is shared and immutable.
//
//   PitchEngine engine(model);                 // arena for kChunkLength-sample chunks
//   std::vector<float> hz(8), conf(8);
//   if (auto r = engine.analyze(chunk, hz, conf); !r.ok()) report(r.error);

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "core/engine/aligned_buffer.h"
#include "core/engine/pitch_model.h"

namespace larkline {

struct AnalyzeResult {
  std::size_t frames = 0;  // values written to each output
  std::string error;       // empty on success
  bool ok() const { return error.empty(); }
};

class PitchEngine {
 public:
  struct Options {
    // Longest request served; a longer one fails with an error instead of claiming memory
    // without bound (about 54 KB of working memory per 16 ms frame). 30 s at 16 kHz.
    std::size_t maxSamples = 30 * kSampleRate;
    // Arena prepared at construction, so that requests up to this length never allocate.
    std::size_t reserveSamples = kChunkLength;
  };

  explicit PitchEngine(std::shared_ptr<const PitchModel> model);
  PitchEngine(std::shared_ptr<const PitchModel> model, Options options);

  // floor(samples / 256) for 256 samples or more, else 0.
  std::size_t frameCount(std::size_t samples) const { return model_->frameCount(samples); }

  // Writes frameCount(samples.size()) pitches in Hz and confidences. Both outputs must hold at
  // least that many values. Fails (with a text, never an exception) on a request longer than
  // Options::maxSamples, outputs too short, or no memory for a longer arena.
  AnalyzeResult analyze(std::span<const float> samples, std::span<float> pitchHz,
                        std::span<float> confidence);

  // Frame u's class probabilities (the model's softmax, kClassCount values summing to 1) from
  // the last successful analyze(); valid until the next call. Sequence decoders read these
  // instead of running the model twice.
  std::span<const float> classProbabilities(std::size_t frame) const;

  std::size_t arenaFloats() const { return arena_.size(); }
  const PitchModel& model() const { return *model_; }

 private:
  struct Layout;
  bool reserveFrames(std::size_t frames);

  std::shared_ptr<const PitchModel> model_;
  Options options_;
  AlignedBuffer arena_;
  std::size_t arenaFrames_ = 0;
  std::size_t lastFrames_ = 0;  // frames of the last successful analyze()
};

}  // namespace larkline
