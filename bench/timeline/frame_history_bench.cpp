// appendFrames into a full history: the cost paid about eight times a second while
// monitoring, in order (the common case) and with an older batch that forces the sort.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/clock/manual_clock.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/state/watch.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/timeline_constants.h"
#include "core/values/pitch_frame.h"

namespace larkline {
namespace {

constexpr int kBatch = 8;

std::vector<PitchFrame> framesFrom(double start, int count) {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < count; ++i) {
    const bool voiced = i % 3 != 0;
    frames.push_back({voiced ? 220.0 : 0.0, voiced ? 0.9 : 0.0, voiced, start + i * kFramePeriod});
  }
  return frames;
}

struct FullHistory {
  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock;
  FrameHistory history{state, clock};
  double next = 0;

  FullHistory() {
    history.appendFrames(framesFrom(0, static_cast<int>(timeline::maxFrames)));
    next = timeline::maxFrames * kFramePeriod;
  }
};

void BM_AppendInOrderToFullHistory(benchmark::State& bench) {
  FullHistory full;
  std::vector<PitchFrame> batch = framesFrom(0, kBatch);
  for (auto _ : bench) {
    for (int i = 0; i < kBatch; ++i)
      batch[static_cast<std::size_t>(i)].timestamp = full.next + i * kFramePeriod;
    full.next += kBatch * kFramePeriod;
    full.history.appendFrames(batch);
    benchmark::DoNotOptimize(full.state.frames.peek().get());
  }
}
BENCHMARK(BM_AppendInOrderToFullHistory);

// With a watcher on lastVoicedFrame, as the note display has: the derived walk is included.
void BM_AppendInOrderWithVoicedWatcher(benchmark::State& bench) {
  FullHistory full;
  double seen = 0;
  const Watch readout = watch([&] {
    if (const auto frame = full.state.lastVoicedFrame.get()) seen = frame->hz;
  });
  std::vector<PitchFrame> batch = framesFrom(0, kBatch);
  for (auto _ : bench) {
    for (int i = 0; i < kBatch; ++i)
      batch[static_cast<std::size_t>(i)].timestamp = full.next + i * kFramePeriod;
    full.next += kBatch * kFramePeriod;
    full.history.appendFrames(batch);
  }
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_AppendInOrderWithVoicedWatcher);

// A detector result that lands behind a gated chunk: one inversion, one stable sort.
void BM_AppendOlderBatchToFullHistory(benchmark::State& bench) {
  FullHistory full;
  std::vector<PitchFrame> batch = framesFrom(0, kBatch);
  for (auto _ : bench) {
    const double start = full.next - kBatch * kFramePeriod;  // behind the newest chunk
    for (int i = 0; i < kBatch; ++i) batch[static_cast<std::size_t>(i)].timestamp = start + i * kFramePeriod;
    full.next += kBatch * kFramePeriod;
    full.history.appendFrames(batch);
    benchmark::DoNotOptimize(full.state.frames.peek().get());
  }
}
BENCHMARK(BM_AppendOlderBatchToFullHistory);

}  // namespace
}  // namespace larkline
