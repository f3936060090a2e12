#pragma once
// Measures how long sound takes from the chosen output to the microphone: plays the latency
// probe through the output while capturing the raw microphone (never echo-cancelled: the
// canceller would remove the probe), then finds the probe in the capture. Each stream's
// timing says when its first sample was heard or captured, so the figure is output-to-input
// latency whatever the two streams' start-up times; the two are compared only in snapshots the
// server answered together (core/latency/stream_offset.h).
//
// Threading: UI thread; onDone runs on it (never inside measure()). Nothing waits for the
// server: the devices are looked up and the streams opened by tasks, and a server that stops
// answering (no answer to a look-up or an open, or no input for the connection's timeout while
// measuring) fails the measurement with "no answer from the sound server".
//
// Usage:
//   LatencyMeter meter(pulse);
//   meter.measure("default", "default", [&](const LatencyOutcome& o) { report(o); });
#include <QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/latency/latency_port.h"
#include "core/audio/capture_format.h"
#include "core/latency/latency_probe.h"
#include "core/latency/stream_offset.h"
#include "core/lifetime/life_token.h"
#include "platform/pulse_player.h"

class QObject;
class QTimer;

namespace larkline {

class Capture;
class PulseConnection;

class LatencyMeter final : public LatencyPort {
 public:
  explicit LatencyMeter(std::shared_ptr<PulseConnection> pulse, LatencyProbe probe = {});
  ~LatencyMeter() override;
  LatencyMeter(const LatencyMeter&) = delete;
  LatencyMeter& operator=(const LatencyMeter&) = delete;

  void measure(std::string inputId, std::string outputId,
               std::function<void(const LatencyOutcome&)> onDone) override;
  void cancel() override;
  bool running() const override { return phase_ != Phase::Idle; }

 private:
  enum class Phase { Idle, Opening, Settling, Playing, Tail };
  void begin();
  // Looks up the devices and opens the input; the measurement `run` goes on once it runs.
  QCoro::Task<> open(std::uint64_t run);
  QCoro::Task<> playProbe(std::uint64_t run);
  void failLater(std::uint64_t run, std::string reason);  // never inside the caller's call
  void onChunk(Chunk chunk);
  void onPlayEnded(PlayEnd end);
  void conclude();
  void fail(std::string reason);
  void finish(const LatencyOutcome& outcome);  // stops both streams, then calls onDone
  void stopStreams();

  std::shared_ptr<PulseConnection> pulse_;
  LatencyProbe probe_;
  Player player_;
  std::unique_ptr<Capture> capture_;
  std::unique_ptr<QObject> context_;  // queued calls and timers; dies with the meter
  std::unique_ptr<QTimer> deadline_;
  std::unique_ptr<QTimer> quiet_;  // no input for the connection's timeout: the server stalled
  Phase phase_ = Phase::Idle;
  std::uint64_t run_ = 0;  // numbers each measurement, so a stale callback is ignored
  std::function<void(const LatencyOutcome&)> onDone_;
  double outputRate_ = 0.0;
  std::vector<float> captured_;  // 16 kHz, from the capture's first sample
  StreamOffset streamOffset_;    // playback's first sample less the capture's
  std::size_t needed_ = 0;       // captured samples that cover the last pulse's search window
  std::string inputId_;
  std::string outputId_;
  int attempt_ = 0;
  LifeToken life_;  // a task still waiting for the server ends quietly when the meter goes
};

}  // namespace larkline
