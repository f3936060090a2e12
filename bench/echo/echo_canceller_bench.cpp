// The microphone's echo canceller as the capture runs it: per 10 ms block, one far block fed
// and one near block cleaned (the adaptive filter and the residual-echo gate), with a converged
// echo of a tone plus a voice. The time per iteration over 10 ms is the share of one core it
// takes (target: under 3 %). Its added latency is the wait for a whole block (10 ms), plus,
// only when a near block arrives before the far end it pairs with, the wait for that far end
// (at most Settings::maxWait); the capture's timing places the pairing `lead` (20 ms) early so
// that this wait is rare. The gate works on the block itself and adds none; the residual-echo
// suppressor hands each block on one block (10 ms) later. The argument: suppressor off (0) or
// on (1), to see its share in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/echo/echo_canceller.h"

namespace larkline {
namespace {

void BM_EchoCancellerTenMsBlock(benchmark::State& state) {
  constexpr std::size_t kBlock = EchoCanceller::kBlock;
  constexpr std::size_t kLength = 4 * EchoCanceller::kRate;
  std::vector<float> far(kLength), near(kLength);
  for (std::size_t i = 0; i < kLength; ++i) {
    const double t = static_cast<double>(i) / EchoCanceller::kRate;
    far[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    near[i] = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
  }
  for (std::size_t i = 960; i < kLength; ++i) near[i] += 0.7f * far[i - 960];
  EchoCanceller::Settings settings;
  settings.suppressor.enabled = state.range(0) != 0;
  EchoCanceller canceller(settings);
  canceller.observeTiming(0, 0);
  std::size_t at = 0;
  std::int64_t now = 0;
  float sink = 0.0f;
  for (auto _ : state) {
    canceller.feedFar(std::span(far).subspan(at, kBlock));
    canceller.feedNear(std::span(near).subspan(at, kBlock), now,
                       [&sink](std::span<const float> cleaned) { sink += cleaned[0]; });
    benchmark::DoNotOptimize(sink);
    at = at + 2 * kBlock > kLength ? 0 : at + kBlock;
    now += 10000;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
  state.SetLabel("items = samples at 16 kHz; 10 ms of audio per iteration");
}
BENCHMARK(BM_EchoCancellerTenMsBlock)->Arg(0)->Arg(1);

}  // namespace
}  // namespace larkline
