// Input samples per second that the resampler converts on one core, in 128-sample blocks as the
// audio thread sees them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/audio/resampler.h"

namespace larkline {
namespace {

void BM_ResamplerBlocksOf128(benchmark::State& state) {
  const double inRate = static_cast<double>(state.range(0));
  Resampler resampler(inRate);
  std::vector<float> block(128);
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (auto& x : block) x = dist(gen);
  std::vector<float> slot(resampler.chunkSize());  // stands for the capture's chunk ring slot
  for (auto _ : state) {
    resampler.process(block, [&](std::span<const float> chunk) {
      std::memcpy(slot.data(), chunk.data(), chunk.size_bytes());
      benchmark::DoNotOptimize(slot.data());
    });
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
  state.SetLabel("items = input samples");
}
BENCHMARK(BM_ResamplerBlocksOf128)->Arg(48000)->Arg(44100)->Arg(16000);

}  // namespace
}  // namespace larkline
