// The microphone's echo canceller as the capture runs it: per 10 ms block, one far block fed
// and one near block cleaned, with a converged echo of a tone plus a voice. The time per
// iteration over 10 ms is the share of one core it takes (target: under 3 %). Its added
// latency is the wait for a whole block: at most 10 ms (the canceller itself works in place;
// bench/echo/echo_compare measures no further lag at its output).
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
  EchoCanceller canceller;
  std::vector<float> block(kBlock);
  std::size_t at = 0;
  for (auto _ : state) {
    canceller.feedFar(std::span(far).subspan(at, kBlock));
    std::copy_n(near.begin() + static_cast<std::ptrdiff_t>(at), kBlock, block.begin());
    canceller.process(block);
    benchmark::DoNotOptimize(block.data());
    at = at + 2 * kBlock > kLength ? 0 : at + kBlock;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
  state.SetLabel("items = samples at 16 kHz; 10 ms of audio per iteration");
}
BENCHMARK(BM_EchoCancellerTenMsBlock);

}  // namespace
}  // namespace larkline
