#include "platform/pulse_ports.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <chrono>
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
    return {std::make_unique<PulseCaptureHandle>(open()), {}, false};
  } catch (const NoMicrophoneError& e) {
    return {nullptr, e.what(), true};
  } catch (const AudioError& e) {
    return {nullptr, e.what(), false};
  }
}

// Keeps the device lists current: refreshes them on every change and, while no server answers
// (it went away, or was never there), tries again with growing pauses. The first refresh that
// succeeds has connected, which renews the change subscription, so the lists follow a server
// that comes back without anyone pressing anything.
class DeviceRefresher {
 public:
  DeviceRefresher(std::shared_ptr<PulseConnection> pulse, AppState& state)
      : pulse_(std::move(pulse)), state_(state) {
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { refresh(); });
  }

  void refresh() {
    retry_.stop();
    try {
      larkline::refreshDevices(*pulse_, state_);
      delay_ = kFirstRetry;
    } catch (const AudioError&) {
      retryLater();
    }
  }
  void retryLater() {
    retry_.start(delay_);
    delay_ = std::min(delay_ * 2, kLongestRetry);
  }

 private:
  static constexpr std::chrono::milliseconds kFirstRetry{500};
  static constexpr std::chrono::milliseconds kLongestRetry{8000};

  std::shared_ptr<PulseConnection> pulse_;
  AppState& state_;
  QTimer retry_;
  std::chrono::milliseconds delay_ = kFirstRetry;
};

}  // namespace

QCoro::Task<CaptureOpening> PulseCaptureSource::openMicrophone(std::string deviceId, bool echoCancel,
                                                               ChunkHandler onChunk,
                                                               CaptureEndHandler onEnded) {
  co_return opening([&] {
    const std::string output = outputDevice_ ? outputDevice_() : std::string("default");
    return larkline::openMicrophone(pulse_, std::move(onChunk), deviceId, echoCancel, std::move(onEnded),
                                    output);
  });
}

QCoro::Task<CaptureOpening> PulseCaptureSource::openSystemAudio(Language language, ChunkHandler onChunk,
                                                                CaptureEndHandler onEnded) {
  co_return opening(
      [&] { return larkline::openSystemAudio(pulse_, std::move(onChunk), language, std::move(onEnded)); });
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
  auto refresher = std::make_shared<DeviceRefresher>(pulse_, state_);
  std::shared_ptr<DeviceWatch> watch = pulse_->watchDeviceChanges([r = refresher.get()] { r->refresh(); });
  if (!pulse_->connected()) refresher->retryLater();  // no server yet: look for one
  return Subscription([watch, refresher]() mutable {
    watch.reset();  // first: no change is reported to a refresher that is gone
    refresher.reset();
  });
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
