// Time from startTone() to the tone appearing at the monitor of the output it plays on: what a
// listener would hear, plus the monitor recording's own few milliseconds. Needs a running sound
// server (PULSE_SERVER); run it against the test fixture:
//   tests/platform/pulse-fixture.sh start /tmp/lrk-pulse
//   PULSE_SERVER=unix:/tmp/lrk-pulse/native build/<dir>/bench/audio/bench_tone_latency
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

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
  ToneOutput tones(pulse);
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
BENCHMARK(BM_ToneStartToAudible)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace larkline
