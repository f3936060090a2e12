// Per-target bodies of the kernels declared in fast_kernels.h. Highway compiles this file once
// for each SIMD target (foreach_target.h re-includes it) and HWY_DYNAMIC_DISPATCH picks the
// best one the processor supports at the first call.

// clang-format off
#undef HWY_TARGET_INCLUDE
// Has to name this very file as the include path finds it, since foreach_target.h includes it
// again under this name for the further targets.
#define HWY_TARGET_INCLUDE "core/engine/fast_kernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>
// clang-format on

#include "core/engine/fast_kernels.h"

#include <algorithm>
#include <cstring>

#include "core/engine/packed_model.h"
#include "core/engine/pitch_model.h"

// From here to HWY_AFTER_NAMESPACE the compiler may use the current target's instructions. Each
// pass puts its functions in its own HWY_NAMESPACE, so the copies do not clash.
HWY_BEFORE_NAMESPACE();
namespace larkline::fast {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<float>;
using V = hn::Vec<D>;

constexpr std::size_t kLanes = HWY_LANES(float);            // 16 AVX-512, 8 AVX2, 4 SSE4 and fallback
// With 16-channel groups: 1 vector on AVX-512, 2 on AVX2, 4 with 4 lanes.
constexpr std::size_t kVecsPerGroup = kLaneGroup / kLanes;  // vectors holding one 16-channel group
constexpr std::size_t kKernel = model_contract::kKernel;
constexpr std::size_t kFrameLength = model_contract::kFrameLength;
constexpr std::size_t kHop = model_contract::kHop;

// Register blocking of the convolution: kConvGroups 16-channel output groups times kConvCols
// time columns of accumulators, sized to the register file (32 registers with AVX-512,
// 16 otherwise) so that weights and the broadcast input fit beside them.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr std::size_t kConvGroups = 2;
// 2 groups x 1 vector x 8 columns make 16 accumulators; with 2 weight vectors and the broadcast
// input, 19 of 32 registers.
constexpr std::size_t kConvCols = 8;
#elif HWY_TARGET == HWY_AVX2
constexpr std::size_t kConvGroups = 1;
// 2 vectors x 4 columns make 8 accumulators; with 2 weight vectors and the broadcast input, 11 of
// 16 registers.
constexpr std::size_t kConvCols = 4;
#else
constexpr std::size_t kConvGroups = 1;
// 4 vectors x 2 columns again make 8 accumulators; with 4 weight vectors and the broadcast input,
// 13 of 16 registers.
constexpr std::size_t kConvCols = 2;
#endif

// Zeroes the frame of kHalo rows and columns around a map, which lets the convolutions read past
// the edges without bounds checks and get zero padding. The interior is left as it was, so the
// caller has to write every cell of it.
void ZeroBorder(float* map, std::size_t frames, std::size_t channels) {
  const std::size_t row = mapRowStride(frames, channels);
  const std::size_t rows = kMapRows + 2 * kHalo;
  std::fill(map, map + kHalo * row, 0.0f);
  std::fill(map + (rows - kHalo) * row, map + rows * row, 0.0f);
  for (std::size_t r = kHalo; r < rows - kHalo; ++r) {
    float* line = map + r * row;
    std::fill(line, line + kHalo * channels, 0.0f);
    // Runs to the end of the row stride, so it clears the right halo and any slack after it.
    std::fill(line + (frames + kHalo) * channels, line + row, 0.0f);
  }
}

// Stores the first `count` lanes of v at out (count <= kLanes).
HWY_INLINE void StorePartial(D d, V v, std::size_t count, float* HWY_RESTRICT out) {
  if (count == kLanes) {
    hn::StoreU(v, d, out);
    return;
  }
  // Goes through a stack copy so that nothing past count is written: in a map those floats belong
  // to the next column or to the halo.
  HWY_ALIGN float lanes[kLanes];
  hn::Store(v, d, lanes);
  std::memcpy(out, lanes, count * sizeof(float));
}

// ---- spectrogram ------------------------------------------------------------------------
// The FFT runs on kLanes frames at once, one frame per lane, so every lane performs exactly the
// scalar operations of reference::logSpectrogram (separate multiply and add, no FMA).

void LogSpectrogramImpl(const PackedModel& model, float magnitudeEpsilon, const float* HWY_RESTRICT padded,
                        std::size_t frames, float* HWY_RESTRICT out, float* HWY_RESTRICT scratch) {
  const D d;
  // Loads and stores here are aligned, so scratch must be vector-aligned and hold 2 * kFrameLength
  // * kLanes floats.
  float* HWY_RESTRICT re = scratch;                          // [kFrameLength][kLanes]
  float* HWY_RESTRICT im = scratch + kFrameLength * kLanes;  // [kFrameLength][kLanes]
  const float* tw = model.fftTwiddles.data();
  const float* window = model.window.data();
  const std::size_t firstBin = model.firstBin;
  ZeroBorder(out, frames, 1);

  for (std::size_t t0 = 0; t0 < frames; t0 += kLanes) {
    // The last batch may be short: 37 frames on 16 lanes end with t0 = 32 and count = 5. The 11
    // spare lanes are fed zeros instead of reading past the input, and their results are dropped
    // on storing.
    const std::size_t count = std::min(kLanes, frames - t0);
    for (std::size_t i = 0; i < kFrameLength; ++i) {
      // Samples go in already permuted, which lets the stages below work in place and leave the
      // bins in natural order. The window follows the sample's index n, not its slot i.
      const std::size_t n = model.bitReversed[i];
      const float w = window[n];
      for (std::size_t lane = 0; lane < kLanes; ++lane)
        re[i * kLanes + lane] = lane < count ? padded[(t0 + lane) * kHop + n] * w : 0.0f;
      hn::Store(hn::Zero(d), d, im + i * kLanes);
    }
    for (std::size_t size = 2; size <= kFrameLength; size *= 2) {
      const std::size_t half = size / 2;
      const std::size_t stride = kFrameLength / size;
      for (std::size_t k = 0; k < half; ++k) {
        // Entry b lies half a turn after a. In exact arithmetic its twiddle is just -a, but the
        // table's rounding may differ from a plain negation, so replacing the second product by a
        // subtraction could change the last bits.
        const std::size_t a = k * stride, b = k * stride + kFrameLength / 2;
        const V ar = hn::Set(d, tw[2 * a]), ai = hn::Set(d, tw[2 * a + 1]);
        const V br = hn::Set(d, tw[2 * b]), bi = hn::Set(d, tw[2 * b + 1]);
        // Visits every butterfly that shares this k, so the four broadcast twiddles are set once
        // per k.
        for (std::size_t j = k; j < kFrameLength; j += size) {
          float* HWY_RESTRICT er = re + j * kLanes;
          float* HWY_RESTRICT ei = im + j * kLanes;
          float* HWY_RESTRICT odr = re + (j + half) * kLanes;
          float* HWY_RESTRICT odi = im + (j + half) * kLanes;
          // All four values are read before any store, because the results overwrite them.
          const V xr = hn::Load(d, er), xi = hn::Load(d, ei), yr = hn::Load(d, odr), yi = hn::Load(d, odi);
          const V pr = hn::Sub(hn::Mul(ar, yr), hn::Mul(ai, yi));
          const V pi = hn::Add(hn::Mul(ar, yi), hn::Mul(ai, yr));
          const V qr = hn::Sub(hn::Mul(br, yr), hn::Mul(bi, yi));
          const V qi = hn::Add(hn::Mul(br, yi), hn::Mul(bi, yr));
          hn::Store(hn::Add(xr, pr), d, er);
          hn::Store(hn::Add(xi, pi), d, ei);
          hn::Store(hn::Add(xr, qr), d, odr);
          hn::Store(hn::Add(xi, qi), d, odi);
        }
      }
    }
    // A positive epsilon makes a silent bin log(epsilon) instead of minus infinity.
    const V eps = hn::Set(d, magnitudeEpsilon);
    for (std::size_t k = 0; k < kMapRows; ++k) {
      const V r = hn::Load(d, re + (firstBin + k) * kLanes);
      const V i = hn::Load(d, im + (firstBin + k) * kLanes);
      const V magnitude = hn::Sqrt(hn::Add(hn::Mul(r, r), hn::Mul(i, i)));
      // With one channel, consecutive frames are neighbours in a map row, so the lanes land
      // directly as frames t0 to t0 + count - 1.
      StorePartial(d, hn::Log(d, hn::Add(magnitude, eps)), count, out + mapIndex(frames, 1, k, t0, 0));
    }
  }
}

// ---- 5 x 5 convolution, many output channels ----------------------------------------------
// out[f][t][co] = relu(bias[co] + sum_{kf, kt, ci} in[f + kf][t + kt][ci] * w[co][ci][kf][kt]) in
// padded coordinates. For one kernel row kf, (kt, ci) run together as idx = kt * Cin + ci: the
// input of column t is then in[f + kf][t * Cin + idx] and the packed weights w[kf][idx][lane]
// are contiguous.

template <std::size_t kCols, std::size_t kGroups>
HWY_INLINE void ConvTile(const float* HWY_RESTRICT in, std::size_t inRow, std::size_t cin,
                         const float* HWY_RESTRICT weights, std::size_t groupStride,
                         const float* HWY_RESTRICT bias, float* HWY_RESTRICT out, std::size_t cout,
                         std::size_t firstChannel) {
  const D d;
  constexpr std::size_t kVecs = kGroups * kVecsPerGroup;
  // One accumulator per output vector and column, kept in registers over the whole kernel and
  // written out once at the end. Each starts from its channels' bias.
  V acc[kVecs][kCols];
  for (std::size_t v = 0; v < kVecs; ++v) {
    const V b = hn::Load(d, bias + v * kLanes);
    for (std::size_t c = 0; c < kCols; ++c) acc[v][c] = b;
  }
  // With Cin = 8 the span is 40, and idx 11 is kt = 1, ci = 3.
  const std::size_t span = kKernel * cin;
  for (std::size_t kf = 0; kf < kKernel; ++kf) {
    const float* HWY_RESTRICT x = in + kf * inRow;
    const float* HWY_RESTRICT wk = weights + kf * span * kLaneGroup;
    for (std::size_t idx = 0; idx < span; ++idx) {
      // Loaded once per idx and shared by the kCols columns, which saves loading the weights again
      // for each column.
      V w[kVecs];
      for (std::size_t g = 0; g < kGroups; ++g)
        for (std::size_t v = 0; v < kVecsPerGroup; ++v)
          w[g * kVecsPerGroup + v] = hn::Load(d, wk + g * groupStride + idx * kLaneGroup + v * kLanes);
      for (std::size_t c = 0; c < kCols; ++c) {
        // Column c's window starts c * cin floats further on, so neighbouring columns overlap in
        // all but one time step. One input value multiplies a whole vector of output channels.
        const V b = hn::Set(d, x[c * cin + idx]);
        // Highway fuses this where the target can and otherwise multiplies and adds separately, so
        // results may differ in the last bits between targets.
        for (std::size_t v = 0; v < kVecs; ++v) acc[v][c] = hn::MulAdd(w[v], b, acc[v][c]);
      }
    }
  }
  const V zero = hn::Zero(d);
  for (std::size_t c = 0; c < kCols; ++c) {
    for (std::size_t v = 0; v < kVecs; ++v) {
      const std::size_t channel = firstChannel + v * kLanes;
      // The last group may reach past the real channels. With cout = 20 and 8 lanes, the second
      // group stores 4 lanes at channel 16 and stops at channel 24.
      if (channel >= cout) break;
      StorePartial(d, hn::Max(acc[v][c], zero), std::min(kLanes, cout - channel),
                   out + c * cout + v * kLanes);
    }
  }
}

// Covers one output row for kGroups channel groups: full tiles of kConvCols columns, then single
// columns. 21 frames with 8 columns give two tiles and five singles. Both pointers advance by
// whole columns, so in stays at the first kernel column of output t.
template <std::size_t kGroups>
HWY_INLINE void ConvRowGroups(const float* in, std::size_t inRow, std::size_t cin, const float* weights,
                              std::size_t groupStride, const float* bias, float* out, std::size_t cout,
                              std::size_t firstChannel, std::size_t frames) {
  std::size_t t = 0;
  for (; t + kConvCols <= frames; t += kConvCols)
    ConvTile<kConvCols, kGroups>(in + t * cin, inRow, cin, weights, groupStride, bias, out + t * cout, cout,
                                 firstChannel);
  for (; t < frames; ++t)
    ConvTile<1, kGroups>(in + t * cin, inRow, cin, weights, groupStride, bias, out + t * cout, cout,
                         firstChannel);
}

// Takes and fills maps that include their halo. The input's halo must already be zero; the
// output's is zeroed here, so the result can feed the next layer directly. The two maps must not
// overlap.
void ConvReluImpl(const PackedConv& layer, const float* HWY_RESTRICT in, std::size_t frames,
                  float* HWY_RESTRICT out) {
  const std::size_t cin = layer.inChannels, cout = layer.outChannels;
  const std::size_t inRow = mapRowStride(frames, cin), outRow = mapRowStride(frames, cout);
  const std::size_t groups = groupsOf(cout);
  // Floats from one output group's weights to the next: 5 * 5 * 8 * 16 = 3200 for 8 input channels
  // and 16-channel groups.
  const std::size_t groupStride = kKernel * kKernel * cin * kLaneGroup;
  ZeroBorder(out, frames, cout);
  for (std::size_t f = 0; f < kMapRows; ++f) {
    const float* rowIn = in + f * inRow;  // kernel row 0 of output row f
    // The kernel's first row is padded row f, while its result belongs kHalo rows and columns
    // further in, at the kernel's centre.
    float* rowOut = out + (f + kHalo) * outRow + kHalo * cout;
    std::size_t g = 0;
    // Five groups taken two at a time leave one, which the loop below handles alone. Each pass
    // fills only its own channels of the row.
    for (; g + kConvGroups <= groups; g += kConvGroups)
      ConvRowGroups<kConvGroups>(rowIn, inRow, cin, layer.weights.data() + g * groupStride, groupStride,
                                 layer.bias.data() + g * kLaneGroup, rowOut + g * kLaneGroup, cout,
                                 g * kLaneGroup, frames);
    for (; g < groups; ++g)
      ConvRowGroups<1>(rowIn, inRow, cin, layer.weights.data() + g * groupStride, groupStride,
                       layer.bias.data() + g * kLaneGroup, rowOut + g * kLaneGroup, cout, g * kLaneGroup,
                       frames);
  }
}

// ---- 5 x 5 convolution to one channel -----------------------------------------------------
// One output per (f, t): a dot product over kf and the contiguous (kt, ci) span of 5 * Cin
// values, vectorised over that span and blocked over kCols columns sharing the weights.

template <std::size_t kCols>
HWY_INLINE void SingleTile(const float* HWY_RESTRICT in, std::size_t inRow, std::size_t cin,
                           const float* HWY_RESTRICT weights, float bias, float* HWY_RESTRICT out) {
  const D d;
  const std::size_t span = kKernel * cin;
  V acc[kCols];
  // Starts at zero, not at the bias: the lanes are summed at the end, so a bias put here would
  // count once per lane.
  for (std::size_t c = 0; c < kCols; ++c) acc[c] = hn::Zero(d);
  for (std::size_t kf = 0; kf < kKernel; ++kf) {
    const float* HWY_RESTRICT x = in + kf * inRow;
    const float* HWY_RESTRICT wk = weights + kf * span;
    // If span is no multiple of kLanes, the last load runs past it in both input and weights.
    // Those extra weights must exist and be zero, or foreign input would enter the sum.
    for (std::size_t i = 0; i < span; i += kLanes) {
      const V w = hn::LoadU(d, wk + i);
      for (std::size_t c = 0; c < kCols; ++c) acc[c] = hn::MulAdd(hn::LoadU(d, x + c * cin + i), w, acc[c]);
    }
  }
  // Steps by kMapRows because the output is frame-major: the map rows of one frame lie together.
  for (std::size_t c = 0; c < kCols; ++c)
    out[c * kMapRows] = std::max(hn::GetLane(hn::SumOfLanes(d, acc[c])) + bias, 0.0f);
}

// Writes [frames][kMapRows] without a halo, the transposed layout that the projection reads one
// frame at a time. Hence no border is zeroed here.
void ConvReluToSingleImpl(const PackedModel& model, std::size_t cin, const float* HWY_RESTRICT in,
                          std::size_t frames, float* HWY_RESTRICT out) {
  constexpr std::size_t kCols = 4;
  const std::size_t inRow = mapRowStride(frames, cin);
  const float* weights = model.lastConv.data();
  for (std::size_t f = 0; f < kMapRows; ++f) {
    const float* rowIn = in + f * inRow;
    std::size_t t = 0;
    for (; t + kCols <= frames; t += kCols)
      SingleTile<kCols>(rowIn + t * cin, inRow, cin, weights, model.lastConvBias, out + t * kMapRows + f);
    for (; t < frames; ++t)
      SingleTile<1>(rowIn + t * cin, inRow, cin, weights, model.lastConvBias, out + t * kMapRows + f);
  }
}

// ---- projection and decoding --------------------------------------------------------------

template <std::size_t kCols>
HWY_INLINE void ProjectTile(const PackedModel& model, const float* HWY_RESTRICT last,
                            float* HWY_RESTRICT logits) {
  const D d;
  constexpr std::size_t kStride = PackedModel::kClassStride;
  // Takes one vector of classes at a time through all map rows, so the accumulators stay in
  // registers. Whole vectors are loaded and stored, so kClassStride must be a multiple of kLanes
  // and logits must be aligned.
  for (std::size_t p = 0; p < kStride; p += kLanes) {
    V acc[kCols];
    const V b = hn::Load(d, model.projectionBias.data() + p);
    for (std::size_t c = 0; c < kCols; ++c) acc[c] = b;
    for (std::size_t f = 0; f < kMapRows; ++f) {
      const V w = hn::Load(d, model.projection.data() + f * kStride + p);
      for (std::size_t c = 0; c < kCols; ++c)
        acc[c] = hn::MulAdd(w, hn::Set(d, last[c * kMapRows + f]), acc[c]);
    }
    for (std::size_t c = 0; c < kCols; ++c) hn::Store(acc[c], d, logits + c * kStride + p);
  }
}

// Projects each frame to class scores, turns them into probabilities in place, and reads the pitch
// as the weighted mean of the class centres around the peak. On return logits holds probabilities,
// not scores.
void DecodeImpl(const PackedModel& model, const PitchModelWeights& weights, const float* HWY_RESTRICT last,
                std::size_t frames, float* HWY_RESTRICT logits, float* HWY_RESTRICT pitch,
                float* HWY_RESTRICT confidence) {
  const D d;
  constexpr std::size_t kStride = PackedModel::kClassStride;
  constexpr std::size_t kCols = 4;
  std::size_t t = 0;
  for (; t + kCols <= frames; t += kCols)
    ProjectTile<kCols>(model, last + t * kMapRows, logits + t * kStride);
  for (; t < frames; ++t) ProjectTile<1>(model, last + t * kMapRows, logits + t * kStride);

  const std::size_t classes = weights.classCount();
  const std::size_t halfWidth = weights.classHalfWidth;
  for (std::size_t u = 0; u < frames; ++u) {
    float* HWY_RESTRICT p = logits + u * kStride;
    // Subtracting the largest score keeps the exponentials at or below 1, so they cannot overflow,
    // and makes the peak exactly or nearly 1, so total cannot vanish. Needs at least one class.
    const float top = *std::max_element(p, p + classes);
    // Lanes past the last class hold finite scores of zero weights; they are never read back.
    for (std::size_t c = 0; c < kStride; c += kLanes)
      hn::Store(hn::Exp(d, hn::Sub(hn::Load(d, p + c), hn::Set(d, top))), d, p + c);
    float total = 0;
    // Sums the real classes only; the padding lanes would distort the probabilities.
    for (std::size_t c = 0; c < classes; ++c) total += p[c];
    for (std::size_t c = 0; c < classes; ++c) p[c] /= total;
    const std::size_t peak = static_cast<std::size_t>(std::max_element(p, p + classes) - p);  // the first
    // Clamps before subtracting, as the indexes are unsigned: peak 2 with half width 4 gives
    // classes 0 to 6.
    const std::size_t from = peak >= halfWidth ? peak - halfWidth : 0;
    const std::size_t to = std::min(classes - 1, peak + halfWidth);
    float sum = 0;
    for (std::size_t c = from; c <= to; ++c) sum += p[c];
    const float norm = sum + weights.confidenceEpsilon;
    float hz = 0;
    // Probabilities 0.5 at 220 Hz and 0.3 at 222 Hz give 176.6 / 0.8 = 220.75 Hz, less a trace for
    // the epsilon in norm.
    for (std::size_t c = from; c <= to; ++c) hz += p[c] / norm * weights.classCentresHz[c];
    pitch[u] = hz;
    // The share of probability near the peak, without the epsilon: close to 1 for one sharp peak,
    // low when the scores are spread out.
    confidence[u] = sum;
  }
}

// Called through the same dispatch as the kernels, so it reports the target they run on.
std::int64_t TargetImpl() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace larkline::fast
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace larkline::fast {

// Builds the table of per-target function pointers for dispatch. This section is compiled in a
// single pass, since ordinary functions defined once per target would clash.
HWY_EXPORT(LogSpectrogramImpl);
HWY_EXPORT(ConvReluImpl);
HWY_EXPORT(ConvReluToSingleImpl);
HWY_EXPORT(DecodeImpl);
HWY_EXPORT(TargetImpl);

// Reads (frames - 1) * kHop + kFrameLength samples from padded. out is a one-channel map with
// halo, and scratch must suit the widest target that may be picked.
void logSpectrogram(const PackedModel& model, float magnitudeEpsilon, const float* padded, std::size_t frames,
                    float* out, float* scratch) {
  HWY_DYNAMIC_DISPATCH(LogSpectrogramImpl)(model, magnitudeEpsilon, padded, frames, out, scratch);
}

void convRelu(const PackedConv& layer, const float* in, std::size_t frames, float* out) {
  HWY_DYNAMIC_DISPATCH(ConvReluImpl)(layer, in, frames, out);
}

void convReluToSingle(const PackedModel& model, std::size_t inChannels, const float* in, std::size_t frames,
                      float* out) {
  HWY_DYNAMIC_DISPATCH(ConvReluToSingleImpl)(model, inChannels, in, frames, out);
}

// lastMap is laid out as convReluToSingle() writes it; logits needs kClassStride floats per frame,
// pitch and confidence one each.
void decode(const PackedModel& model, const PitchModelWeights& weights, const float* lastMap,
            std::size_t frames, float* logits, float* pitch, float* confidence) {
  HWY_DYNAMIC_DISPATCH(DecodeImpl)(model, weights, lastMap, frames, logits, pitch, confidence);
}

std::string activeTarget() { return hwy::TargetName(HWY_DYNAMIC_DISPATCH(TargetImpl)()); }

std::vector<std::int64_t> compiledTargets() {
  std::vector<std::int64_t> targets;
  // Takes the set bits one by one from the lowest: bits & -bits isolates it and bits & (bits - 1)
  // clears it, so 1010 yields 2, then 8. In Highway a lower bit marks a better target, so the best
  // comes first.
  for (std::int64_t bits = HWY_TARGETS; bits != 0; bits &= bits - 1) targets.push_back(bits & -bits);
  return targets;
}

}  // namespace larkline::fast
#endif  // HWY_ONCE
