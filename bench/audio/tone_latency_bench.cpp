// Time from startTone() to the tone appearing at the monitor of the output it plays on: what a
// listener would hear, plus the monitor recording's own few milliseconds. Needs a running sound
// server (PULSE_SERVER); run it against the test fixture:
//   tests/platform/pulse-fixture.sh start /tmp/lrk-pulse
//   PULSE_SERVER=unix:/tmp/lrk-pulse/native build/<dir>/bench/audio/bench_tone_latency
// Each is measured at a few buffer sizes, with and without the stream resting between tones;
// BM_ToneOutputCpu reports the CPU share while a tone is held and while the output is idle.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/pulse_connection.h"
#include "platform/pulse_tone_output.h"

namespace larkline {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the monitor in 1 ms pieces and stamps the first piece with sound after arm().
class MonitorListener {
 public:
  explicit MonitorListener(const std::string& monitor) {
    const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, 48000, 1};
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), 0, 0, 0, 48 * sizeof(float)};
    simple_ = pa_simple_new(nullptr, "larkline-latency", PA_STREAM_RECORD, monitor.c_str(), "monitor",
                            &sampleSpec, nullptr, &attr, nullptr);
    if (simple_ != nullptr) reader_ = std::thread([this] { run(); });
  }
  ~MonitorListener() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (simple_ != nullptr) pa_simple_free(simple_);
  }
  bool ok() const { return simple_ != nullptr; }
  void arm() {
    heard_ = false;
    armed_ = true;
  }
  bool heard() const { return heard_; }
  Clock::time_point heardAt() const { return heardAt_; }
  bool silent() const { return silent_; }

 private:
  void run() {
    std::vector<float> block(48);
    while (!stop_) {
      if (pa_simple_read(simple_, block.data(), block.size() * sizeof(float), nullptr) < 0) return;
      float peak = 0.0f;
      for (const float x : block) peak = std::max(peak, std::abs(x));
      silent_ = peak < 1e-4f;
      if (armed_ && peak > 1e-3f) {
        heardAt_ = Clock::now();
        armed_ = false;
        heard_ = true;
      }
    }
  }
  pa_simple* simple_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false}, armed_{false}, heard_{false}, silent_{true};
  std::atomic<Clock::time_point> heardAt_{};
};

void BM_ToneStartToAudible(benchmark::State& state) {
  auto pulse = PulseConnection::create();
  std::string sink;
  try {
    sink = pulse->serverInfo().defaultSink;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  // Arguments: the buffer and refill step in ms, and whether the stream rests between tones.
  ToneOutput tones(pulse, {.targetLatency = std::chrono::milliseconds(state.range(0)),
                           .refillStep = std::chrono::milliseconds(state.range(1)),
                           .restWhenSilent = state.range(2) != 0});
  tones.releaseTone(tones.startTone(69.0, "default"));  // opens the output once, as the first press does
  MonitorListener listener(sink + ".monitor");
  if (!listener.ok()) {
    state.SkipWithError("cannot record the output's monitor");
    return;
  }
  // One press: the time until the monitor hears it.
  const auto press = [&] {
    while (!listener.silent()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.arm();
    const auto start = Clock::now();
    const auto voice = tones.startTone(69.0, "default");
    while (!listener.heard() && Clock::now() - start < std::chrono::seconds(3)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    tones.releaseTone(voice);
    return std::chrono::duration<double>(listener.heardAt() - start).count();
  };
  // A virtual device renders in long blocks until a low-latency stream has been running a while.
  for (int i = 0; i < 5; ++i) press();
  double worst = 0.0;
  for (auto _ : state) {
    const double seconds = press();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
  }
  const pa_buffer_attr attr = tones.bufferAttributes();
  state.counters["worst_ms"] = worst * 1e3;
  state.counters["tlength_bytes"] = attr.tlength;
  state.counters["minreq_bytes"] = attr.minreq;
}
BENCHMARK(BM_ToneStartToAudible)
    ->ArgNames({"buffer_ms", "step_ms", "rest"})
    ->Args({20, 5, 1})
    ->Args({20, 5, 0})
    ->Args({40, 10, 1})
    ->Args({40, 10, 0})
    ->Args({80, 20, 1})
    ->Args({80, 20, 0})
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's CPU share (the stream's refills on the audio thread) while a tone is held, as a
// guide keeps the output busy, and while the output has nothing to play.
void BM_ToneOutputCpu(benchmark::State& state) {
  auto pulse = PulseConnection::create();
  ToneOutput tones(pulse, {.targetLatency = std::chrono::milliseconds(state.range(0)),
                           .refillStep = std::chrono::milliseconds(state.range(1)),
                           .restWhenSilent = state.range(2) != 0});
  try {
    tones.releaseTone(tones.startTone(69.0, "default"));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  constexpr auto kSpan = std::chrono::seconds(3);
  double held = 0;
  double idle = 0;
  for (auto _ : state) {
    const auto voice = tones.startTone(69.0, "default");
    double cpu = processCpuSeconds();
    std::this_thread::sleep_for(kSpan);
    held = processCpuSeconds() - cpu;
    tones.releaseTone(voice);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the release, then rest
    cpu = processCpuSeconds();
    std::this_thread::sleep_for(kSpan);
    idle = processCpuSeconds() - cpu;
  }
  const double span = std::chrono::duration<double>(kSpan).count();
  state.counters["held_cpu_percent"] = held / span * 100;
  state.counters["idle_cpu_percent"] = idle / span * 100;
}
BENCHMARK(BM_ToneOutputCpu)
    ->ArgNames({"buffer_ms", "step_ms", "rest"})
    ->Args({20, 5, 1})
    ->Args({20, 5, 0})
    ->Args({40, 10, 1})
    ->Args({80, 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larkline
