#pragma once
// One connection to the sound server: a PulseAudio threaded main loop (its thread is the audio
// thread, where every stream callback runs) and a context, connected on first use and again
// after the server went away.
//
// Threading: create, use and destroy on the UI thread. Every libpulse call made from the UI
// thread holds the main loop's lock (`Lock`); keep such sections short, the audio callbacks wait
// for it. Callbacks on the audio thread already hold it. Waiting methods release it while they
// wait and give up after the connection's timeout. The window uses only the tasks (the
// `...Async` methods and settle()): they suspend instead of waiting, and resume on the UI
// thread when a callback signals, so a stalled server never stops the window's thread.
//
// Usage:
//   auto pulse = PulseConnection::create();          // starts the audio thread
//   for (const auto& s : pulse->listSources()) ...   // connects, throws AudioError on failure
//   auto watch = pulse->watchDeviceChanges([&] { refresh(); });
#include <pulse/pulseaudio.h>

#include <QCoroTask>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace larkline {

class UiWake;

struct PulseServerInfo {
  std::string defaultSink;  // empty when the server has none
  std::string defaultSource;
  std::uint32_t defaultRate = 0;
};

struct PulseSourceInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool isMonitor = false;  // the monitor of a sink: what the sink plays
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

struct PulseSinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::string monitorSource;  // empty when the sink has no monitor
  std::uint32_t rate = 0;
};

class DeviceWatch;

class PulseConnection : public std::enable_shared_from_this<PulseConnection> {
  struct Private {};

 public:
  // Starts the main loop thread; the server is contacted only on first use. Throws AudioError
  // when the main loop cannot start.
  static std::shared_ptr<PulseConnection> create(std::string appName = "Larkline",
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(3));
  PulseConnection(Private, std::string appName, std::chrono::milliseconds timeout);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
      pa_threaded_mainloop_lock(mainloop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* mainloop_;
  };
  [[nodiscard]] Lock lock() { return Lock(mainloop_.get()); }

  // Connects when there is no usable context (first use, or the server went away). Throws
  // AudioError naming the reason ("Connection refused", a timeout).
  void ensureConnected(Lock& lock);
  void ensureConnected();
  // The context; only with the lock held and after ensureConnected().
  pa_context* context(const Lock&) { return context_.get(); }
  pa_threaded_mainloop* mainloop() { return mainloop_.get(); }
  std::chrono::milliseconds timeout() const { return timeout_; }

  // With the lock held: waits until done() holds, the context fails or the timeout passes; true
  // when done() holds. Callbacks that change what done() reads must call signal().
  bool waitFor(Lock& lock, const std::function<bool()>& done);
  // With the lock held: waits for an operation created under it; takes ownership of op. False
  // (and the operation cancelled, so its callback never runs) on timeout or context failure.
  bool waitForOperation(Lock& lock, pa_operation* op);
  // With the lock held: moves a playback stream to `sink` and waits for the server's answer.
  // The failure's cause when the server refuses (its success flag is 0), fails or does not
  // answer; nothing on success.
  std::optional<std::string> moveSinkInput(Lock& lock, std::uint32_t streamIndex, const std::string& sink);
  // UI thread, without the lock: completes when done() holds (read with the lock held, at once
  // and whenever a callback signals), the context fails or the timeout passes; true when done()
  // holds.
  QCoro::Task<bool> settle(std::function<bool()> done);
  // UI thread, without the lock: awaits an operation created under the lock; takes ownership.
  // False (and the operation cancelled, so its callback never runs) on timeout or failure.
  QCoro::Task<bool> settleOperation(pa_operation* op);
  // Wakes waitFor() and settle(); from callbacks on the audio thread (the lock held).
  void signal();
  // With the lock held: the context is connected or connecting (it has not failed).
  bool alive(const Lock&) const;
  // A server is connected now (takes the lock; does not connect).
  bool connected();
  // The server's last error as text, with the lock held.
  std::string lastError(const Lock&);

  // Introspection; each connects when needed and throws AudioError on failure or timeout.
  PulseServerInfo serverInfo();
  std::vector<PulseSourceInfo> listSources();  // in server order, monitors included
  std::vector<PulseSinkInfo> listSinks();      // in server order
  std::optional<PulseSourceInfo> findSource(const std::string& name);
  std::optional<PulseSinkInfo> findSink(const std::string& name);

  // The same as tasks that never block the UI thread; each fails with AudioError as above.
  QCoro::Task<> connectAsync();
  QCoro::Task<PulseServerInfo> serverInfoAsync();
  QCoro::Task<std::vector<PulseSourceInfo>> listSourcesAsync();
  QCoro::Task<std::vector<PulseSinkInfo>> listSinksAsync();
  QCoro::Task<std::optional<PulseSourceInfo>> findSourceAsync(std::string name);
  QCoro::Task<std::optional<PulseSinkInfo>> findSinkAsync(std::string name);
  // moveSinkInput() as a task: the failure's cause, nothing on success.
  QCoro::Task<std::optional<std::string>> moveSinkInputAsync(std::uint32_t streamIndex, std::string sink);

  // Calls onChange on the UI thread after devices were added or removed, the server's default
  // devices changed, or the server went away. Bursts of events fold into one call. Destroying
  // the returned object ends the subscription. Without a server it reports nothing until some
  // later operation connects, and from then on reports as usual.
  std::unique_ptr<DeviceWatch> watchDeviceChanges(std::function<void()> onChange);

 private:
  friend class DeviceWatch;
  struct ContextDeleter {
    void operator()(pa_context* c) const;
  };
  struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* m) const { pa_threaded_mainloop_free(m); }
  };
  static void onContextState(pa_context* c, void* self);
  static void onSubscription(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index,
                             void* self);
  void notifyWatchers();  // audio thread, lock held
  struct AsyncWait;
  bool checkWait(const std::shared_ptr<AsyncWait>& wait);  // UI thread; true when it finished
  void finishWait(const std::shared_ptr<AsyncWait>& wait, bool satisfied);
  void checkWaits();              // UI thread, on wake
  void startContext(Lock& lock);  // a new context, connecting; throws AudioError
  // After waiting for the context: throws AudioError with the cause when it is not `ready`,
  // else starts following device changes and returns that operation.
  pa_operation* subscribeWhenReady(Lock& lock, bool ready);

  std::string appName_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  bool wasReady_ = false;                          // audio thread + UI thread, under the lock
  std::vector<DeviceWatch*> watchers_;             // under the lock
  std::unique_ptr<UiWake> wake_;                   // made at the first settle(), under the lock
  std::vector<std::shared_ptr<AsyncWait>> waits_;  // UI thread
};

// A live subscription to device changes; see PulseConnection::watchDeviceChanges.
class DeviceWatch {
 public:
  DeviceWatch(std::shared_ptr<PulseConnection> connection, std::function<void()> onChange);
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

 private:
  friend class PulseConnection;
  void changed() noexcept;  // audio thread

  std::shared_ptr<PulseConnection> connection_;
  std::function<void()> onChange_;
  std::unique_ptr<UiWake> wake_;
};

}  // namespace larkline
