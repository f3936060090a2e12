#pragma once
// What the monitor controller needs of the device lists: a refresh that writes the lists,
// labelsAvailable and the repaired choices into AppState (DeviceRefresh::applyTo), and a
// subscription that refreshes on every device change.
//
// Interface thread only.
//
//   if (const PortResult done = co_await devices.refreshDevices(); !done) log(*done.failure);
//   Subscription changes = devices.watchDeviceChanges();  // ends when destroyed or reset
#include <QCoroTask>
#include <functional>
#include <utility>

#include "control/monitor/port_result.h"

namespace larkline {

// Runs its end operation once, when reset or destroyed.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> end) : end_(std::move(end)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept : end_(std::exchange(other.end_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      end_ = std::exchange(other.end_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  void reset() {
    if (auto end = std::exchange(end_, nullptr)) end();
  }
  bool active() const { return static_cast<bool>(end_); }

 private:
  std::function<void()> end_;
};

class DeviceDirectory {
 public:
  virtual ~DeviceDirectory() = default;

  // Re-reads the platform's devices into AppState. A failure changes nothing.
  virtual QCoro::Task<PortResult> refreshDevices() = 0;
  // Starts a refresh (not awaited, failures ignored) on every device change until the
  // returned subscription ends.
  virtual Subscription watchDeviceChanges() = 0;
};

}  // namespace larkline
