#pragma once
// The fast kernels of the pitch engine, compiled once per SIMD target (AVX-512, AVX2, SSE4 and
// a portable fallback) and chosen at run time for the processor (Highway dynamic dispatch).
// Each kernel has a plain counterpart in reference_pipeline.h that it is tested against.
//
// Feature maps use one padded layout, channels innermost, with a zero border of two rows and
// two columns so that a 5 x 5 kernel never needs a bounds check (T = frames, C = channels):
//   map[(f + 2) * (T + 4) + (t + 2)][c],  f = 0 .. 131, t = 0 .. T - 1, c = 0 .. C - 1
// Kernels write the interior and zero the border of their output map.
//
// Pure functions over caller-owned memory: any thread may call them on its own buffers.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine/model_contract.h"

namespace larkline {

struct PackedConv;
struct PackedModel;
struct PitchModelWeights;

namespace fast {

inline constexpr std::size_t kMapRows = model_contract::kBinCount;  // 132 frequency rows
inline constexpr std::size_t kHalo = model_contract::kKernelHalo;   // 2

constexpr std::size_t mapRowStride(std::size_t frames, std::size_t channels) {
  return (frames + 2 * kHalo) * channels;
}
constexpr std::size_t mapSize(std::size_t frames, std::size_t channels) {
  return (kMapRows + 2 * kHalo) * mapRowStride(frames, channels);
}
constexpr std::size_t mapIndex(std::size_t frames, std::size_t channels, std::size_t f, std::size_t t,
                               std::size_t c) {
  return (f + kHalo) * mapRowStride(frames, channels) + (t + kHalo) * channels + c;
}

// Widest vector of any compiled target, in floats: scratch of the FFT is sized by it.
inline constexpr std::size_t kMaxLanes = 16;
// FFT scratch, in floats: real and imaginary parts of kMaxLanes frames at once.
inline constexpr std::size_t kFftScratch = 2 * model_contract::kFrameLength * kMaxLanes;

// samples: the zero-padded signal, at least (frames - 1) * hop + frameLength values.
// out: a 1-channel map of `frames` frames. scratch: kFftScratch floats, 64-byte aligned.
void logSpectrogram(const PackedModel& model, float magnitudeEpsilon, const float* padded, std::size_t frames,
                    float* out, float* scratch);

// One 5 x 5 convolution with rectifier between maps of layer.inChannels and layer.outChannels.
void convRelu(const PackedConv& layer, const float* in, std::size_t frames, float* out);

// The last convolution (one output channel) with rectifier: out[t * kMapRows + f], unpadded.
void convReluToSingle(const PackedModel& model, std::size_t inChannels, const float* in, std::size_t frames,
                      float* out);

// Projection, softmax, peak window: pitch and confidence of each frame. logits: scratch of
// frames * PackedModel::kClassStride floats, 64-byte aligned.
void decode(const PackedModel& model, const PitchModelWeights& weights, const float* lastMap,
            std::size_t frames, float* logits, float* pitch, float* confidence);

// Name of the target the dispatcher chooses on this processor ("AVX3" is AVX-512).
std::string activeTarget();
// Every target compiled into this binary, as Highway target bits.
std::vector<std::int64_t> compiledTargets();

}  // namespace fast
}  // namespace larkline
