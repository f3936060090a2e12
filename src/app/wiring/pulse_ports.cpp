/*
 * Serves the controller's capture, device and playback ports with PulseAudio calls, turning the
 * exceptions those calls throw into failure values or log lines. Opening, pausing and refreshing
 * finish without awaiting anything, although they return tasks; play() is the one that waits,
 * until the player reports the sound's end. That wait goes through a slot shared by the coroutine
 * and the player's callback.
 */
#include "app/wiring/pulse_ports.h"

#include <QDebug>
#include <coroutine>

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
  QCoro::Task<PortResult> suspend() override {
    co_return capture_->suspend() ? PortResult::success()
                                  : PortResult::failed("the server did not pause the input");
  }
  QCoro::Task<PortResult> resume() override {
    co_return capture_->resume() ? PortResult::success()
                                 : PortResult::failed("the server did not resume the input");
  }

 private:
  std::unique_ptr<Capture> capture_;
};

// The opening functions throw AudioError with the failure's text.
template <typename Open>
CaptureOpening openWith(Open&& open) {
  // Ends with just one of the two fields filled: the handle on success, or the text when the
  // opening throws.
  CaptureOpening opening;
  try {
    opening.handle = std::make_unique<PulseCaptureHandle>(open());
  } catch (const std::exception& error) {
    opening.failure = error.what();
  }
  return opening;
}

void logCaptureEnd(const std::string& reason) {
  qWarning().noquote() << "capture ended:" << QString::fromStdString(reason);
}

// Resumes the waiting play() when the player reports the end of the sound.
struct PlayEndSlot {
  std::optional<PlayEnd> end;
  std::coroutine_handle<> waiter;
};

struct PlayEndAwaiter {
  PlayEndSlot& slot;
  // The end may arrive before play() gets to wait; suspending then would leave nobody to resume
  // it.
  bool await_ready() const noexcept { return slot.end.has_value(); }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { slot.waiter = waiter; }
  // The slot is filled on both ways here: it was ready already, or the callback stored the end
  // before resuming.
  PlayEnd await_resume() const noexcept { return *slot.end; }
};

}  // namespace

QCoro::Task<CaptureOpening> PulseCaptureSource::openMicrophone(std::string deviceId, bool echoCancel,
                                                               ChunkHandler onChunk) {
  co_return openWith([&] {
    // The namespace is spelled out because the member of the same name hides the free function.
    return larkline::openMicrophone(pulse_, std::move(onChunk), deviceId, echoCancel, logCaptureEnd);
  });
}

QCoro::Task<CaptureOpening> PulseCaptureSource::openSystemAudio(Language language, ChunkHandler onChunk) {
  co_return openWith(
      [&] { return larkline::openSystemAudio(pulse_, std::move(onChunk), language, logCaptureEnd); });
}

QCoro::Task<PortResult> PulseDeviceDirectory::refreshDevices() {
  try {
    larkline::refreshDevices(*pulse_, state_);
  } catch (const std::exception& error) {
    co_return PortResult::failed(error.what());
  }
  co_return PortResult::success();
}

Subscription PulseDeviceDirectory::watchDeviceChanges() {
  std::shared_ptr<DeviceWatch> watch;
  try {
    watch = pulse_->watchDeviceChanges([this] {
      // Needs its own catch: this runs on later device changes, when the outer try has long been
      // left.
      try {
        larkline::refreshDevices(*pulse_, state_);
      } catch (const std::exception& error) {
        qWarning().noquote() << "refreshDevices failed:" << error.what();
      }
    });
  } catch (const std::exception& error) {
    qWarning().noquote() << "watchDeviceChanges failed:" << error.what();
    return {};
  }
  // The subscription holds the watch and drops it when its function runs.
  return Subscription([watch = std::move(watch)]() mutable { watch.reset(); });
}

PulsePlayback::PulsePlayback(std::shared_ptr<PulseConnection> pulse)
    : player_(std::make_unique<Player>(std::move(pulse))) {}

PulsePlayback::~PulsePlayback() = default;

QCoro::Task<PortResult> PulsePlayback::play(std::vector<float> samples, double sampleRate) {
  // Shared with the callback: a player destroyed mid-play never calls it, so the slot must not
  // live only in this frame.
  auto slot = std::make_shared<PlayEndSlot>();
  try {
    player_->play(std::move(samples), sampleRate, [slot](PlayEnd end) {
      // Stored before resuming, since resume() runs the rest of play() right inside this call and
      // reads it.
      slot->end = end;
      // Null when the sound ends before play() has suspended; await_ready() then sees the stored
      // end.
      if (slot->waiter) slot->waiter.resume();
    });
  } catch (const std::exception& error) {
    co_return PortResult::failed(error.what());
  }
  const PlayEnd end = co_await PlayEndAwaiter{*slot};
  // An end other than Failed counts as success.
  if (end == PlayEnd::Failed) co_return PortResult::failed("the sound broke off");
  co_return PortResult::success();
}

void PulsePlayback::stop() { player_->stop(); }

void PulsePlayback::setSinkId(std::string id) { player_->setSinkId(std::move(id)); }

}  // namespace larkline
