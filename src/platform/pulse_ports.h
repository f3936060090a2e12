#pragma once
// The monitor controller's ports served by the PulseAudio layer: capture, the device
// directory and the player. They turn this layer's AudioError into the ports' failure values.
//
// Threading: UI thread only, like the ports.
//
// Usage (composition root):
//   auto pulse = PulseConnection::create();
//   PulseCaptureSource capture(pulse);
//   PulseDeviceDirectory devices(pulse, state);
//   Player player(pulse);
//   PulsePlaybackPort playback(player);
#include <functional>
#include <memory>
#include <string>

#include "control/monitor/capture_port.h"
#include "control/monitor/device_port.h"
#include "control/monitor/playback_port.h"

namespace larkline {

class AppState;
class Player;
class PulseConnection;

class PulseCaptureSource final : public CaptureSource {
 public:
  // outputDevice names the output whose sound echo cancellation takes out of the microphone
  // ("default" when not given).
  explicit PulseCaptureSource(std::shared_ptr<PulseConnection> pulse,
                              std::function<std::string()> outputDevice = {})
      : pulse_(std::move(pulse)), outputDevice_(std::move(outputDevice)) {}

  QCoro::Task<CaptureOpening> openMicrophone(std::string deviceId, bool echoCancel, ChunkHandler onChunk,
                                             CaptureEndHandler onEnded) override;
  QCoro::Task<CaptureOpening> openSystemAudio(Language language, ChunkHandler onChunk,
                                              CaptureEndHandler onEnded) override;

 private:
  std::shared_ptr<PulseConnection> pulse_;
  std::function<std::string()> outputDevice_;
};

class PulseDeviceDirectory final : public DeviceDirectory {
 public:
  // state must outlive the directory and every subscription it hands out.
  PulseDeviceDirectory(std::shared_ptr<PulseConnection> pulse, AppState& state)
      : pulse_(std::move(pulse)), state_(state) {}

  QCoro::Task<PortResult> refreshDevices() override;
  Subscription watchDeviceChanges() override;

 private:
  std::shared_ptr<PulseConnection> pulse_;
  AppState& state_;
};

class PulsePlaybackPort final : public PlaybackPort {
 public:
  // player must outlive the port.
  explicit PulsePlaybackPort(Player& player) : player_(player) {}

  QCoro::Task<PortResult> play(std::vector<float> samples, double sampleRate) override;
  void stop() override;
  void setSinkId(std::string id) override;

 private:
  Player& player_;
};

}  // namespace larkline
