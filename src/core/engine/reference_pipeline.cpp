/*
 * Computes pitch and confidence per frame with plain loops: run takes the log spectrogram, feeds
 * it through the convolutions in turn, projects the last map to class scores and decodes those.
 * The stages share no state and pass flat row-major vectors, so the row and frame counts given to
 * each must match the data. The spectrum is formed in float up to the logarithm, and the later
 * stages work in double. exactLogSpectrogram is an alternative first stage that run does not use.
 */
#include "core/engine/reference_pipeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace larkline::reference {
namespace {
constexpr std::size_t kKernel = model_contract::kKernel;
}

std::vector<float> fftTwiddles(std::size_t frameLength) {
  // pi and the angle step rounded to float first, then each angle rounded to float.
  const float pi = static_cast<float>(std::numbers::pi);
  // The negative step gives the forward transform, e^(-i angle).
  const float step = -(2.0f * pi) / static_cast<float>(frameLength);
  std::vector<float> twiddles(2 * frameLength);
  // Covers the full circle rather than half of it, because radix2Fft also looks up the factor at m
  // + L/2. For length 8, m = 2 gives an angle near -pi/2 and a pair near (0, -1).
  for (std::size_t m = 0; m < frameLength; ++m) {
    const float angle = static_cast<float>(m) * step;
    twiddles[2 * m] = static_cast<float>(std::cos(static_cast<double>(angle)));
    twiddles[2 * m + 1] = static_cast<float>(std::sin(static_cast<double>(angle)));
  }
  return twiddles;
}

namespace {

// Mirrors the lowest `bits` bits: with 3 bits, 6 (110) becomes 3 (011).
std::size_t reverseBits(std::size_t value, std::size_t bits) {
  std::size_t reversed = 0;
  for (std::size_t b = 0; b < bits; ++b) reversed |= ((value >> b) & 1u) << (bits - 1 - b);
  return reversed;
}

// In-place radix-2 decimation-in-time FFT of (re, im), input in bit-reversed order. Each
// butterfly multiplies the odd term by its own factor for both outputs, w(m) and w(m + L/2),
// rather than negating one product: that is the runtime's arithmetic.
void radix2Fft(std::vector<float>& re, std::vector<float>& im, const std::vector<float>& twiddles) {
  // Must be a power of two, with twiddles built for this same length.
  const std::size_t length = re.size();
  for (std::size_t size = 2; size <= length; size *= 2) {
    const std::size_t half = size / 2;
    // One table serves every stage: factor k of a size-point transform is entry k * stride of the
    // full circle. For length 8 and size 4, k = 1 reads entry 2, a quarter turn.
    const std::size_t stride = length / size;
    for (std::size_t k = 0; k < half; ++k) {
      const float ar = twiddles[2 * (k * stride)], ai = twiddles[2 * (k * stride) + 1];
      const float br = twiddles[2 * (k * stride + length / 2)],
                  bi = twiddles[2 * (k * stride + length / 2) + 1];
      for (std::size_t j = k; j < length; j += size) {
        // Both inputs are copied before the writes below, which overwrite the same slots.
        const float er = re[j], ei = im[j], orr = re[j + half], oi = im[j + half];
        // (a + ib)(c + id) = (ac - bd) + i(ad + bc), each product rounded on its own
        const float pr = ar * orr - ai * oi, pi = ar * oi + ai * orr;
        const float qr = br * orr - bi * oi, qi = br * oi + bi * orr;
        re[j] = er + pr;
        im[j] = ei + pi;
        re[j + half] = er + qr;
        im[j + half] = ei + qi;
      }
    }
  }
}

}  // namespace

std::vector<double> logSpectrogram(const PitchModelWeights& w, std::span<const float> samples) {
  const std::size_t length = w.frameLength;
  const std::size_t padded = samples.size() + w.padBefore + w.padAfter;
  // The same formula as PitchModel::frameCount, as run uses that count as the column count of this
  // result. The test keeps the unsigned subtraction from wrapping.
  const std::size_t frames = padded < length ? 0 : (padded - length) / w.hop + 1;
  // log2 of the frame length, 3 for length 8; the bit reversal needs a power of two.
  std::size_t bits = 0;
  while ((std::size_t{1} << bits) < length) ++bits;
  const auto twiddles = fftTwiddles(length);
  // Reads the padded signal without building it: i counts from the start of the leading zeros.
  const auto paddedSample = [&](std::size_t i) -> float {
    if (i < w.padBefore || i >= w.padBefore + samples.size()) return 0.0f;
    return samples[i - w.padBefore];
  };
  std::vector<double> result(w.binCount * frames);
  std::vector<float> re(length), im(length);
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t i = 0; i < length; ++i) {
      // n is the position in time, so it indexes both the audio and the window; i is only the slot
      // the FFT expects it in.
      const std::size_t n = reverseBits(i, bits);
      re[i] = paddedSample(t * w.hop + n) * w.window[n];
      im[i] = 0.0f;
    }
    radix2Fft(re, im, twiddles);
    for (std::size_t k = 0; k < w.binCount; ++k) {
      const std::size_t bin = w.firstBin + k;
      const float power = re[bin] * re[bin] + im[bin] * im[bin];
      // Bins are rows and frames are columns. The epsilon is added in float, and only the
      // logarithm is taken in double.
      result[k * frames + t] = std::log(static_cast<double>(std::sqrt(power) + w.magnitudeEpsilon));
    }
  }
  return result;
}

std::vector<double> exactLogSpectrogram(const PitchModelWeights& w, std::span<const float> samples) {
  const std::size_t length = w.frameLength;
  const std::size_t padded = samples.size() + w.padBefore + w.padAfter;
  const std::size_t frames = padded < length ? 0 : (padded - length) / w.hop + 1;
  // cos and sin of 2 pi m / L for every residue m, so that bin * n is reduced exactly.
  std::vector<double> cosine(length), sine(length);
  for (std::size_t m = 0; m < length; ++m) {
    cosine[m] = std::cos(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(length));
    sine[m] = std::sin(2.0 * std::numbers::pi * static_cast<double>(m) / static_cast<double>(length));
  }
  const auto paddedSample = [&](std::size_t i) -> double {
    if (i < w.padBefore || i >= w.padBefore + samples.size()) return 0.0;
    return samples[i - w.padBefore];
  };
  std::vector<double> result(w.binCount * frames);
  std::vector<double> windowed(length);
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t n = 0; n < length; ++n) windowed[n] = w.window[n] * paddedSample(t * w.hop + n);
    for (std::size_t k = 0; k < w.binCount; ++k) {
      const std::size_t bin = w.firstBin + k;
      double re = 0, im = 0;
      for (std::size_t n = 0; n < length; ++n) {
        // The factors repeat every `length` steps, so the remainder picks the same angle: for
        // length 8, bin 3 and n 5, 15 % 8 = 7.
        const std::size_t m = bin * n % length;
        re += windowed[n] * cosine[m];
        im -= windowed[n] * sine[m];
      }
      result[k * frames + t] = std::log(std::sqrt(re * re + im * im) + w.magnitudeEpsilon);
    }
  }
  return result;
}

std::vector<double> convRelu(const ConvLayerWeights& layer, std::span<const double> input, std::size_t rows,
                             std::size_t cols) {
  const auto half = static_cast<std::ptrdiff_t>(kKernel / 2);
  std::vector<double> out(layer.outChannels * rows * cols);
  for (std::size_t co = 0; co < layer.outChannels; ++co) {
    double* plane = out.data() + co * rows * cols;
    // Sums start from the bias, and each input channel then adds its share to the same plane.
    std::fill(plane, plane + rows * cols, static_cast<double>(layer.bias[co]));
    for (std::size_t ci = 0; ci < layer.inChannels; ++ci) {
      const double* in = input.data() + ci * rows * cols;
      for (std::size_t kf = 0; kf < kKernel; ++kf) {
        for (std::size_t kt = 0; kt < kKernel; ++kt) {
          // Flat index of [co][ci][kf][kt]. With 8 input channels and a 5 x 5 kernel, [1][2][3][4]
          // is ((1 * 8 + 2) * 5 + 3) * 5 + 4 = 269.
          const double weight = layer.weights[((co * layer.inChannels + ci) * kKernel + kf) * kKernel + kt];
          const std::ptrdiff_t df = static_cast<std::ptrdiff_t>(kf) - half;
          const std::ptrdiff_t dt = static_cast<std::ptrdiff_t>(kt) - half;
          for (std::size_t f = 0; f < rows; ++f) {
            const std::ptrdiff_t sf = static_cast<std::ptrdiff_t>(f) + df;
            // Skipping positions outside the map acts as zero padding and keeps the output the
            // same size.
            if (sf < 0 || sf >= static_cast<std::ptrdiff_t>(rows)) continue;
            for (std::size_t t = 0; t < cols; ++t) {
              const std::ptrdiff_t st = static_cast<std::ptrdiff_t>(t) + dt;
              if (st < 0 || st >= static_cast<std::ptrdiff_t>(cols)) continue;
              plane[f * cols + t] +=
                  weight * in[static_cast<std::size_t>(sf) * cols + static_cast<std::size_t>(st)];
            }
          }
        }
      }
    }
    // The rectifier waits until all input channels are summed; clipping partial sums would change
    // the result.
    for (std::size_t i = 0; i < rows * cols; ++i) plane[i] = std::max(plane[i], 0.0);
  }
  return out;
}

std::vector<double> classLogits(const PitchModelWeights& w, std::span<const double> lastMap,
                                std::size_t frames) {
  const std::size_t classes = w.classCount();
  std::vector<double> logits(frames * classes);
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t c = 0; c < classes; ++c) {
      double sum = w.projectionBias[c];
      for (std::size_t f = 0; f < w.binCount; ++f)
        sum += w.projectionWeight[c * w.binCount + f] * lastMap[f * frames + t];
      // The layout turns here from one column per frame to one row per frame, so decode can read a
      // frame's scores contiguously.
      logits[t * classes + c] = sum;
    }
  }
  return logits;
}

Outputs decode(const PitchModelWeights& w, std::span<const double> logits, std::size_t frames) {
  const std::size_t classes = w.classCount();
  Outputs out{std::vector<float>(frames), std::vector<float>(frames)};
  std::vector<double> p(classes);
  for (std::size_t t = 0; t < frames; ++t) {
    const double* row = logits.data() + t * classes;
    // Subtracting the top score makes the largest exponential 1, so exp cannot overflow and total
    // is at least 1. The shift cancels in the division.
    const double top = *std::max_element(row, row + classes);
    double total = 0;
    for (std::size_t c = 0; c < classes; ++c) total += p[c] = std::exp(row[c] - top);
    for (double& v : p) v /= total;
    const std::size_t peak =
        static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());  // first
    // Clamped before subtracting, since the indices are unsigned: peak 3 with half width 4 starts
    // at 0.
    const std::size_t from = peak >= w.classHalfWidth ? peak - w.classHalfWidth : 0;
    const std::size_t to = std::min(classes - 1, peak + w.classHalfWidth);
    double confidence = 0;
    // Needs its own pass, because the pitch loop divides by the finished sum.
    for (std::size_t c = from; c <= to; ++c) confidence += p[c];
    double pitch = 0;
    // Weights are rescaled to the window alone. Probabilities 0.2 and 0.6 at 100 and 110 Hz with
    // epsilon 0 give 0.25 * 100 + 0.75 * 110 = 107.5 Hz.
    for (std::size_t c = from; c <= to; ++c)
      pitch += p[c] / (confidence + w.confidenceEpsilon) * w.classCentresHz[c];
    out.pitchHz[t] = static_cast<float>(pitch);
    out.confidence[t] = static_cast<float>(confidence);
  }
  return out;
}

Outputs run(const PitchModel& model, std::span<const float> samples) {
  const PitchModelWeights& w = model.weights();
  const std::size_t frames = model.frameCount(samples.size());
  if (frames == 0) return {};
  std::vector<double> map = logSpectrogram(w, samples);
  // convRelu returns a new vector, so map is replaced only after it has been read; rows and
  // columns stay the same through all layers.
  for (const ConvLayerWeights& layer : w.conv) map = convRelu(layer, map, w.binCount, frames);
  return decode(w, classLogits(w, map, frames), frames);
}

}  // namespace larkline::reference
