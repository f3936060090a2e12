/*
 * Turns a block of samples into pitch and confidence per frame by running the fast kernels over
 * one reusable arena. Layout computes where each stage's data lies for a given frame count,
 * reserveFrames() grows the arena when a request needs more, and analyze() pads the signal and
 * passes it from region to region. The class probabilities stay in the arena afterwards, and
 * lastFrames_ tells classProbabilities() how many rows are valid and where they start.
 */
#include "core/engine/pitch_engine.h"

#include <algorithm>
#include <new>

#include "core/engine/fast_kernels.h"
#include "core/engine/packed_model.h"

namespace larkline {
namespace {

namespace contract = model_contract;

// Rounds a count of floats up to whole 64-byte lines, so every region starts aligned.
constexpr std::size_t aligned(std::size_t floats) { return (floats + 15) / 16 * 16; }

}  // namespace

// Regions of the arena for T frames, in floats. Maps use the padded layout of fast_kernels.h;
// the two large maps alternate as input and output of the middle convolutions:
//   spectrogram (1 ch) -> a (8) -> b (16) -> a (32) -> b (64) -> last [T][132] -> logits [T][208]
struct PitchEngine::Layout {
  std::size_t padded, scratch, spectrogram, a, b, last, logits, total;

  explicit Layout(std::size_t frames) {
    std::size_t at = 0;
    // Hands out consecutive regions: returns the current offset, then advances by the rounded
    // size, so a request for 17 floats moves the next region on by 32.
    const auto take = [&at](std::size_t floats) {
      const std::size_t start = at;
      at += aligned(floats);
      return start;
    };
    // The last of T frames starts at (T - 1) hops and needs a full frame length from there; a
    // single frame needs exactly kFrameLength.
    padded = take(frames * contract::kHop + contract::kFrameLength - contract::kHop);
    scratch = take(fast::kFftScratch);
    spectrogram = take(fast::mapSize(frames, 1));
    // Each shared map is sized for the wider of its two uses: a holds 8 channels and later 32, b
    // holds 16 and later 64.
    a = take(fast::mapSize(frames, std::max(contract::kChannels[1], contract::kChannels[3])));
    b = take(fast::mapSize(frames, std::max(contract::kChannels[2], contract::kChannels[4])));
    last = take(frames * fast::kMapRows);
    logits = take(frames * PackedModel::kClassStride);
    total = at;
  }
};

PitchEngine::PitchEngine(std::shared_ptr<const PitchModel> model)
    : PitchEngine(std::move(model), Options{}) {}

PitchEngine::PitchEngine(std::shared_ptr<const PitchModel> model, Options options)
    : model_(std::move(model)), options_(options) {
  // The result is not checked: if this allocation fails, arenaFrames_ stays 0 and analyze() tries
  // again. The body must read model_, since the parameter has been moved from.
  reserveFrames(model_->frameCount(std::min(options_.reserveSamples, options_.maxSamples)));
}

bool PitchEngine::reserveFrames(std::size_t frames) {
  if (frames <= arenaFrames_) return true;
  try {
    // The new buffer is built before the old one is replaced, so a failed allocation leaves the
    // previous arena and arenaFrames_ usable for shorter requests. Old contents are not carried
    // over.
    arena_ = AlignedBuffer(Layout(frames).total);
    arenaFrames_ = frames;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

AnalyzeResult PitchEngine::analyze(std::span<const float> samples, std::span<float> pitchHz,
                                   std::span<float> confidence) {
  // Cleared before any early return, so classProbabilities() yields nothing after a failed call or
  // one too short for a frame.
  lastFrames_ = 0;
  const std::size_t frames = frameCount(samples.size());
  if (frames == 0) return {};
  if (samples.size() > options_.maxSamples)
    return {0, "request of " + std::to_string(samples.size()) + " samples exceeds the limit of " +
                   std::to_string(options_.maxSamples)};
  if (pitchHz.size() < frames || confidence.size() < frames) return {0, "output buffers are too short"};
  if (!reserveFrames(frames)) return {0, "out of memory for " + std::to_string(samples.size()) + " samples"};

  const PitchModelWeights& w = model_->weights();
  const PackedModel& packed = model_->packed();
  // Offsets follow this request's frame count, not the arena's capacity, so they shift from call
  // to call.
  const Layout layout(frames);
  float* base = arena_.data();

  // Zero-padded signal: padBefore zeros, the samples the frames reach, zeros after.
  float* padded = base + layout.padded;
  const std::size_t paddedLength = frames * contract::kHop + contract::kFrameLength - contract::kHop;
  // Samples beyond the last frame's reach are dropped. padBefore must not exceed paddedLength, or
  // the unsigned subtraction would wrap.
  const std::size_t used = std::min(samples.size(), paddedLength - w.padBefore);
  std::fill(padded, padded + w.padBefore, 0.0f);
  std::copy_n(samples.data(), used, padded + w.padBefore);
  std::fill(padded + w.padBefore + used, padded + paddedLength, 0.0f);

  fast::logSpectrogram(packed, w.magnitudeEpsilon, padded, frames, base + layout.spectrogram,
                       base + layout.scratch);
  fast::convRelu(packed.conv[0], base + layout.spectrogram, frames, base + layout.a);
  fast::convRelu(packed.conv[1], base + layout.a, frames, base + layout.b);
  // Overwrites a, which is free once the second convolution has read it; the calls must keep this
  // order.
  fast::convRelu(packed.conv[2], base + layout.b, frames, base + layout.a);
  fast::convRelu(packed.conv[3], base + layout.a, frames, base + layout.b);
  fast::convReluToSingle(packed, w.conv.back().inChannels, base + layout.b, frames, base + layout.last);
  fast::decode(packed, w, base + layout.last, frames, base + layout.logits, pitchHz.data(),
               confidence.data());
  lastFrames_ = frames;
  return {frames, {}};
}

std::span<const float> PitchEngine::classProbabilities(std::size_t frame) const {
  if (frame >= lastFrames_) return {};
  // decode() leaves the normalised softmax in place of the logits.
  const Layout layout(lastFrames_);
  // Rows lie kClassStride (208) floats apart, so frame 2 starts 416 floats into the logits; the
  // span leaves out the padding lanes after the last class.
  return {arena_.data() + layout.logits + frame * PackedModel::kClassStride, model_->weights().classCount()};
}

}  // namespace larkline
