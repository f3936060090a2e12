#include "platform/pulse_ports.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <optional>

#include "platform/audio_error.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_player.h"

namespace larkline {

namespace {

class PulseCaptureHandle final : public CaptureHandle {
 public:
  explicit PulseCaptureHandle(std::unique_ptr<Capture> capture) : capture_(std::move(capture)) {}

  QCoro::Task<> stop() override {
    capture_->stop();
    co_return;
  }
  QCoro::Task<PortResult> suspend() override { co_return change(true); }
  QCoro::Task<PortResult> resume() override { co_return change(false); }

 private:
  PortResult change(bool hold) {
    try {
      hold ? capture_->suspend() : capture_->resume();
      return PortResult::success();
    } catch (const AudioError& e) {
      return PortResult::failed(e.what());
    }
  }
  std::unique_ptr<Capture> capture_;
};

template <class Open>
CaptureOpening opening(Open&& open) {
  try {
    return {std::make_unique<PulseCaptureHandle>(open()), {}};
  } catch (const AudioError& e) {
    return {nullptr, e.what()};
  }
}

}  // namespace

QCoro::Task<CaptureOpening> PulseCaptureSource::openMicrophone(std::string deviceId, bool echoCancel,
                                                               ChunkHandler onChunk) {
  co_return opening([&] {
    const std::string output = outputDevice_ ? outputDevice_() : std::string("default");
    return larkline::openMicrophone(pulse_, std::move(onChunk), deviceId, echoCancel, {}, output);
  });
}

QCoro::Task<CaptureOpening> PulseCaptureSource::openSystemAudio(Language language, ChunkHandler onChunk) {
  co_return opening([&] { return larkline::openSystemAudio(pulse_, std::move(onChunk), language); });
}

QCoro::Task<PortResult> PulseDeviceDirectory::refreshDevices() {
  PortResult result = PortResult::success();
  try {
    larkline::refreshDevices(*pulse_, state_);
  } catch (const AudioError& e) {
    result = PortResult::failed(e.what());
  }
  co_return result;
}

Subscription PulseDeviceDirectory::watchDeviceChanges() {
  std::shared_ptr<DeviceWatch> watch = pulse_->watchDeviceChanges([pulse = pulse_, &state = state_] {
    try {
      larkline::refreshDevices(*pulse, state);
    } catch (const AudioError&) {
      // A change refresh that fails changes nothing; the next one tries again.
    }
  });
  return Subscription([watch]() mutable { watch.reset(); });
}

QCoro::Task<PortResult> PulsePlaybackPort::play(std::vector<float> samples, double sampleRate) {
  // The player's end callback fulfils a promise the coroutine waits on. If the player goes
  // before it ends, the promise is cancelled and the play counts as stopped.
  struct Ending {
    QPromise<void> done;
    std::optional<PlayEnd> end;
  };
  auto ending = std::make_shared<Ending>();
  ending->done.start();
  QFuture<void> finished = ending->done.future();
  std::optional<std::string> failure;
  try {
    player_.play(std::move(samples), sampleRate, [ending](PlayEnd end) {
      ending->end = end;
      ending->done.finish();
    });
  } catch (const AudioError& e) {
    failure = e.what();
  }
  if (failure) co_return PortResult::failed(*failure);
  co_await finished;
  if (ending->end == PlayEnd::Failed) co_return PortResult::failed("the output broke off");
  co_return PortResult::success();
}

void PulsePlaybackPort::stop() { player_.stop(); }

void PulsePlaybackPort::setSinkId(std::string id) { player_.setSinkId(std::move(id)); }

}  // namespace larkline
