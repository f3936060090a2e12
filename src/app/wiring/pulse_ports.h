#pragma once
// The monitor controller's ports served by the PulseAudio layer: the composition root's glue
// between control (which knows only the ports) and platform (which knows only PulseAudio).
//
// Interface thread only. The connection and the state must outlive the adapters.
//
//   auto pulse = PulseConnection::create();
//   PulseCaptureSource capture(pulse);
//   PulseDeviceDirectory devices(pulse, state);
//   PulsePlayback player(pulse);
#include <memory>

#include "control/monitor/capture_port.h"
#include "control/monitor/device_port.h"
#include "control/monitor/playback_port.h"

namespace larkline {

class AppState;
class Player;
class PulseConnection;

class PulseCaptureSource final : public CaptureSource {
 public:
  explicit PulseCaptureSource(std::shared_ptr<PulseConnection> pulse) : pulse_(std::move(pulse)) {}
  QCoro::Task<CaptureOpening> openMicrophone(std::string deviceId, bool echoCancel,
                                             ChunkHandler onChunk) override;
  QCoro::Task<CaptureOpening> openSystemAudio(Language language, ChunkHandler onChunk) override;

 private:
  std::shared_ptr<PulseConnection> pulse_;
};

class PulseDeviceDirectory final : public DeviceDirectory {
 public:
  PulseDeviceDirectory(std::shared_ptr<PulseConnection> pulse, AppState& state)
      : pulse_(std::move(pulse)), state_(state) {}
  QCoro::Task<PortResult> refreshDevices() override;
  Subscription watchDeviceChanges() override;

 private:
  std::shared_ptr<PulseConnection> pulse_;
  AppState& state_;
};

class PulsePlayback final : public PlaybackPort {
 public:
  explicit PulsePlayback(std::shared_ptr<PulseConnection> pulse);
  ~PulsePlayback() override;
  QCoro::Task<PortResult> play(std::vector<float> samples, double sampleRate) override;
  void stop() override;
  void setSinkId(std::string id) override;

 private:
  std::unique_ptr<Player> player_;
};

}  // namespace larkline
