#pragma once
// The plain reference implementation of the whole model, in double precision, written for
// clarity rather than speed: the yardstick the fast kernels are tested against. Pure
// functions; any thread may call them.
//
// Shapes (T = frames of the request, B = kept bins, C = channels, K = classes):
//   samples [N] -> logSpectrogram [B][T] -> conv 1..5 [C][B][T] -> classLogits [T][K]
//   -> pitchHz [T], confidence [T]

#include <span>
#include <vector>

#include "core/engine/pitch_model.h"

namespace larkline::reference {

// ln(|STFT| + eps) of the kept bins, [binCount][frames], from zero-padded samples, computed
// in single precision with a radix-2 FFT whose arithmetic matches ONNX Runtime's STFT step for
// step (float twiddles from a float angle, two multiplications per butterfly, no fused
// multiply-add). Far from a pure tone the spectrum is rounding noise of the FFT, which the
// model then sees; matching that arithmetic is what keeps such frames at parity.
std::vector<double> logSpectrogram(const PitchModelWeights& w, std::span<const float> samples);

// The same spectrogram by the textbook DFT in double precision: the mathematical value, for
// checking the FFT where the spectrum is well above its rounding noise.
std::vector<double> exactLogSpectrogram(const PitchModelWeights& w, std::span<const float> samples);

// Complex factors of the single-precision FFT: [frameLength] pairs (cos, sin) of
// angle(m) = float(m) * float(-2 pi / frameLength), all in float as the runtime forms them.
std::vector<float> fftTwiddles(std::size_t frameLength);

// One 5 x 5 "same" convolution plus rectifier: input [in][rows][cols] -> [out][rows][cols].
std::vector<double> convRelu(const ConvLayerWeights& layer, std::span<const double> input, std::size_t rows,
                             std::size_t cols);

// The 1 x 1 projection of the last map [binCount][frames] to class scores [frames][classes].
std::vector<double> classLogits(const PitchModelWeights& w, std::span<const double> lastMap,
                                std::size_t frames);

struct Outputs {
  std::vector<float> pitchHz;     // [frames]
  std::vector<float> confidence;  // [frames]
};

// Softmax, peak window, confidence and weighted pitch of each frame's class scores.
Outputs decode(const PitchModelWeights& w, std::span<const double> logits, std::size_t frames);

// The whole model: floor(N / hop) frames, none below one hop.
Outputs run(const PitchModel& model, std::span<const float> samples);

}  // namespace larkline::reference
