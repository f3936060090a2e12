// Cost of the pitch path decoder per frame, on the real model's distributions for a melody
// (the engine itself runs once, outside the timing).
#include <benchmark/benchmark.h>

#include "core/pitch/precise_pitch.h"
#include "melody_posteriors.h"
#include "sung_tone.h"

namespace larkline::melodies {
namespace {

const MelodyPosteriors& melody() {
  static const MelodyPosteriors m = analyseMelody("voice_oohs", 0.4);
  return m;
}

void BM_DecodePerFrame(benchmark::State& state) {
  const MelodyPosteriors& m = melody();
  const PitchPathOptions options{.lagFrames = static_cast<std::size_t>(state.range(0)),
                                 .emissionSpanClasses = static_cast<std::size_t>(state.range(1))};
  PitchPathDecoder decoder(PitchClasses::fromModel(sharedModel()->weights()), options);
  std::vector<PitchFrame> out;
  out.reserve(m.frames.size() + 1);
  for (auto _ : state) {
    out.clear();
    for (std::size_t i = 0; i < m.frames.size(); ++i) decoder.push(m.frames[i], m.probabilities[i], out);
    decoder.flush(out);
    benchmark::DoNotOptimize(out.data());
  }
  // Reported per frame.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * m.frames.size()));
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations() * m.frames.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
// Arguments: the lag, and the emission's span (the default, and 0 to compare: one class each).
BENCHMARK(BM_DecodePerFrame)
    ->Args({4, 2})
    ->Args({kWholePhraseLag, 2})
    ->Args({4, 0})
    ->Unit(benchmark::kMicrosecond);

// Refining one voiced frame of a steady sung note; cost grows with the period (the window holds
// 2.5 periods), so low notes are the expensive ones.
void BM_PrecisePitchPerFrame(benchmark::State& state) {
  const double truth = testing::midiHz(static_cast<double>(state.range(0)) + 0.2);
  const auto x = testing::sungTone([&](double) { return truth; }, 1.0);
  const double model = truth * std::exp2(20.0 / 1200.0);
  double centre = 2000.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(refinePitch(x, centre, model));
    centre = centre > 13000 ? 2000.5 : centre + 256.0;
  }
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
BENCHMARK(BM_PrecisePitchPerFrame)->Arg(40)->Arg(60)->Arg(84)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larkline::melodies
