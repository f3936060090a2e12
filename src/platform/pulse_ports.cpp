#include "platform/pulse_ports.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "core/lifetime/life_token.h"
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
  QCoro::Task<PortResult> suspend() override { return change(true); }
  QCoro::Task<PortResult> resume() override { return change(false); }

 private:
  QCoro::Task<PortResult> change(bool hold) {
    std::optional<std::string> failure;
    try {
      if (hold) {
        co_await capture_->suspendAsync();
      } else {
        co_await capture_->resumeAsync();
      }
    } catch (const AudioError& e) {
      failure = e.what();
    }
    co_return failure ? PortResult::failed(*failure) : PortResult::success();
  }
  std::unique_ptr<Capture> capture_;
};

// Awaits an open and turns its AudioError into the port's failure value.
QCoro::Task<CaptureOpening> opening(QCoro::Task<std::unique_ptr<Capture>> open) {
  CaptureOpening result;
  try {
    std::unique_ptr<Capture> capture = co_await std::move(open);
    result.addedDelaySeconds = capture->addedDelaySeconds();
    result.handle = std::make_unique<PulseCaptureHandle>(std::move(capture));
  } catch (const NoMicrophoneError& e) {
    result = {nullptr, e.what(), true};
  } catch (const AudioError& e) {
    result = {nullptr, e.what(), false};
  }
  co_return result;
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
    if (running_) {
      again_ = true;  // the change came while the lists were being read: read them once more
      return;
    }
    run();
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
  bool running_ = false;
  bool again_ = false;
  LifeToken life_;  // a refresh under way ends quietly when the refresher goes

  QCoro::Task<> run() {
    const auto life = life_.watch();
    running_ = true;
    bool failed = false;
    try {
      auto refreshing = refreshDevicesAsync(pulse_, state_);
      co_await std::move(refreshing);
    } catch (const AudioError&) {
      failed = true;
    }
    if (!life.alive()) co_return;
    running_ = false;
    if (failed) {
      retryLater();
    } else {
      delay_ = kFirstRetry;
    }
    if (std::exchange(again_, false)) refresh();
  }
};

}  // namespace

QCoro::Task<CaptureOpening> PulseCaptureSource::openMicrophone(std::string deviceId, bool echoCancel,
                                                               ChunkHandler onChunk,
                                                               CaptureEndHandler onEnded) {
  const std::string output = outputDevice_ ? outputDevice_() : std::string("default");
  return opening(openMicrophoneAsync(pulse_, std::move(onChunk), std::move(deviceId), echoCancel,
                                     std::move(onEnded), output));
}

QCoro::Task<CaptureOpening> PulseCaptureSource::openSystemAudio(Language language, ChunkHandler onChunk,
                                                                CaptureEndHandler onEnded) {
  return opening(openSystemAudioAsync(pulse_, std::move(onChunk), language, std::move(onEnded)));
}

QCoro::Task<PortResult> PulseDeviceDirectory::refreshDevices() {
  std::optional<std::string> failure;
  try {
    auto refreshing = refreshDevicesAsync(pulse_, state_);
    co_await std::move(refreshing);
  } catch (const AudioError& e) {
    failure = e.what();
  }
  co_return failure ? PortResult::failed(*failure) : PortResult::success();
}

Subscription PulseDeviceDirectory::watchDeviceChanges() {
  auto refresher = std::make_shared<DeviceRefresher>(pulse_, state_);
  // Not PulseConnection::watchDeviceChanges(), which waits for a connection: the window is
  // being built. The watch reports from the next connection on, whoever makes it.
  std::shared_ptr<DeviceWatch> watch =
      std::make_shared<DeviceWatch>(pulse_, [r = refresher.get()] { r->refresh(); });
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
    auto starting = player_.playAsync(std::move(samples), sampleRate, [ending](PlayEnd end) {
      ending->end = end;
      ending->done.finish();
    });
    co_await std::move(starting);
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
