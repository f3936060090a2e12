// Speed of the pitch engine on one 2048-sample chunk (the live path, every 128 ms) and on 5 s of
// audio, per stage, and per SIMD target. bench/engine/ort_compare times ONNX Runtime on the
// same inputs. FLOP counts are those of the convolutions, 2 * 132 * T * 25 * sum(Cin * Cout).

#include <benchmark/benchmark.h>
#include <hwy/targets.h>

#include <vector>

#include "audio_file.h"
#include "core/engine/fast_kernels.h"
#include "core/engine/packed_model.h"
#include "core/engine/pitch_engine.h"
#include "core/engine/reference_pipeline.h"
#include "test_data.h"

namespace larkline {
namespace {

// The load runs once, on the first call, and the static result then keeps the model alive for the
// whole process. That is why callers may hold references reached through the temporary pointer
// returned here. A failed load is kept too, so each later call throws the same error without
// trying the file again.
std::shared_ptr<const PitchModel> model() {
  static const LoadResult loaded = PitchModel::loadFile(testing::modelPath());
  if (!loaded) throw std::runtime_error(loaded.error);
  return loaded.model;
}

// The same inputs as ort_compare/bench.mjs.
const std::vector<float>& chunk() {
  // Static, so the file is read on first use and its samples are shared by the benchmarks that
  // follow.
  static const auto samples =
      testing::readF32(testing::sharedPath("testdata/detector-golden/choir_note_2048.f32"));
  return samples;
}
const std::vector<float>& fiveSeconds() {
  static const auto samples = [] {
    auto all = testing::read16kMono(testing::sharedPath("testdata/melodies/choir_aahs.wav"));
    // 80000 samples are 5 s at 16 kHz. A longer clip is cut here and a shorter one is filled up
    // with zeros.
    all.resize(80000);
    return all;
  }();
  return samples;
}

// Counts a multiply and an add for each product, hence the leading 2. For 8 frames the fixed
// factors give 2 * 132 * 8 * 25 = 52800, which is then multiplied by the channel products summed
// over the conv layers.
double convFlops(std::size_t frames) {
  double macs = 0;
  for (const auto& layer : model()->weights().conv)
    macs += static_cast<double>(layer.inChannels * layer.outChannels);
  return 2.0 * 132.0 * static_cast<double>(frames) * 25.0 * macs;
}

// The engine and both output vectors are built before the loop, so the timing covers analyze() and
// not the setup. The confidence vector takes its length from pitch, which is declared just before
// it.
void runEngine(benchmark::State& state, const std::vector<float>& samples) {
  PitchEngine engine(model(), {.maxSamples = 30 * kSampleRate, .reserveSamples = samples.size()});
  std::vector<float> pitch(engine.frameCount(samples.size())), confidence(pitch.size());
  for (auto _ : state) {
    const AnalyzeResult result = engine.analyze(samples, pitch, confidence);
    benchmark::DoNotOptimize(result.frames);
    benchmark::DoNotOptimize(pitch.data());
  }
  // The count is for one iteration. The counter flag multiplies it by the iterations and divides
  // by the elapsed time, and 1e-9 turns the result into billions per second.
  state.counters["conv_GFLOPs"] =
      benchmark::Counter(convFlops(pitch.size()) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(fast::activeTarget());
}

void BM_EngineChunk2048(benchmark::State& state) { runEngine(state, chunk()); }
void BM_EngineFiveSeconds(benchmark::State& state) { runEngine(state, fiveSeconds()); }

// The chunk with the dispatcher held to one target: argument = index into the compiled list.
void BM_EngineChunk2048Target(benchmark::State& state) {
  const auto targets = fast::compiledTargets();
  const auto target = targets.at(static_cast<std::size_t>(state.range(0)));
  // A target can be compiled in yet be missing on this CPU. Leaving here, before the override is
  // set, means there is nothing to undo.
  if ((hwy::SupportedTargets() & target) == 0) {
    state.SkipWithError("target not supported here");
    return;
  }
  hwy::SetSupportedTargetsForTest(target);
  runEngine(state, chunk());
  // Zero lifts the restriction so that later benchmarks dispatch normally. It must come after
  // runEngine(), which both runs the kernels and reads the active target for its label.
  hwy::SetSupportedTargetsForTest(0);
}

// Stages on one chunk, in the engine's own buffers.
struct StageBuffers {
  static constexpr std::size_t kFrames = 8;
  // 8 frames of 256 samples plus 768 make 2816 floats. The 2048-sample chunk is copied in at 384,
  // which leaves 384 zeros on either side.
  std::vector<float> padded = std::vector<float>(kFrames * 256 + 768, 0.0f);
  AlignedBuffer scratch{fast::kFftScratch};
  AlignedBuffer spectrogram{fast::mapSize(kFrames, 1)};
  AlignedBuffer a{fast::mapSize(kFrames, 32)};
  AlignedBuffer b{fast::mapSize(kFrames, 64)};
  AlignedBuffer last{kFrames * fast::kMapRows};
  AlignedBuffer logits{kFrames * PackedModel::kClassStride};
  std::vector<float> pitch = std::vector<float>(kFrames), confidence = std::vector<float>(kFrames);

  // Runs the stages in order so that each benchmark finds its input filled in. The two maps are
  // reused in turn: at the end a holds the output of conv[2], b that of conv[3], and last the
  // single-channel map that decode reads.
  StageBuffers() {
    std::copy(chunk().begin(), chunk().end(), padded.begin() + 384);
    const auto& p = model()->packed();
    fast::logSpectrogram(p, model()->weights().magnitudeEpsilon, padded.data(), kFrames, spectrogram.data(),
                         scratch.data());
    fast::convRelu(p.conv[0], spectrogram.data(), kFrames, a.data());
    fast::convRelu(p.conv[1], a.data(), kFrames, b.data());
    fast::convRelu(p.conv[2], b.data(), kFrames, a.data());
    fast::convRelu(p.conv[3], a.data(), kFrames, b.data());
    fast::convReluToSingle(p, 64, b.data(), kFrames, last.data());
  }
};

void BM_StageSpectrogram(benchmark::State& state) {
  StageBuffers s;
  for (auto _ : state)
    fast::logSpectrogram(model()->packed(), model()->weights().magnitudeEpsilon, s.padded.data(), s.kFrames,
                         s.spectrogram.data(), s.scratch.data());
}

void BM_StageConv(benchmark::State& state) {
  StageBuffers s;
  const auto layer = static_cast<std::size_t>(state.range(0));
  const auto& conv = model()->packed().conv[layer];
  // layers alternate between the two maps: 0: spectrogram -> a, 1: a -> b, 2: b -> a, 3: a -> b
  const float* in = layer == 0 ? s.spectrogram.data() : (layer % 2 == 1 ? s.a.data() : s.b.data());
  // Input and output are different maps for every layer, so repeated iterations do not overwrite
  // what they read.
  float* out = layer % 2 == 0 ? s.a.data() : s.b.data();
  if (layer == 2) {
    // b holds layer 4's output; recompute layer 2 into it so layer 3 reads 16 channels
    fast::convRelu(model()->packed().conv[1], s.a.data(), s.kFrames, s.b.data());
  }
  for (auto _ : state) fast::convRelu(conv, in, s.kFrames, out);
  const double flops = 2.0 * 132 * s.kFrames * 25 * static_cast<double>(conv.inChannels * conv.outChannels);
  state.counters["GFLOPs"] = benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::to_string(conv.inChannels) + "->" + std::to_string(conv.outChannels));
}

void BM_StageConvToSingle(benchmark::State& state) {
  StageBuffers s;
  for (auto _ : state) fast::convReluToSingle(model()->packed(), 64, s.b.data(), s.kFrames, s.last.data());
}

void BM_StageDecode(benchmark::State& state) {
  StageBuffers s;
  for (auto _ : state)
    fast::decode(model()->packed(), model()->weights(), s.last.data(), s.kFrames, s.logits.data(),
                 s.pitch.data(), s.confidence.data());
}

// Runs the reference pipeline on the same chunk as BM_EngineChunk2048, so the two times can be
// compared directly.
void BM_ReferenceChunk2048(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference::run(*model(), chunk()).pitchHz.data());
}

BENCHMARK(BM_EngineChunk2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineFiveSeconds)->Unit(benchmark::kMillisecond);
// One run per compiled target: with three targets the arguments are 0, 1 and 2, each a valid index
// for the lookup in the benchmark.
BENCHMARK(BM_EngineChunk2048Target)
    ->DenseRange(0, static_cast<int>(fast::compiledTargets().size()) - 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageSpectrogram)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageConv)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageConvToSingle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceChunk2048)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larkline
