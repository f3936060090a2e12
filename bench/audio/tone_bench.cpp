// Cost of the reference-tone mixer: one 128-sample block with N sustained voices. The
// per-voice figure is the "ns_per_voice_block" counter.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/audio/tone_mixer.h"

namespace larkline {
namespace {

void BM_ToneMixerBlockOf128(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  ToneMixer mixer(48000.0, voices);
  for (std::size_t i = 0; i < voices; ++i) mixer.startTone(60.0 + static_cast<double>(i));
  std::vector<float> block(128);
  for (int i = 0; i < 100; ++i) mixer.render(block);  // past the attack
  for (auto _ : state) {
    mixer.render(block);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(voices));
  // A rate of (voice blocks / 1e9) per second, inverted: nanoseconds per voice block.
  state.counters["ns_per_voice_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(voices) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ToneMixerBlockOf128)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
}  // namespace larkline
