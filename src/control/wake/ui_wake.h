#pragma once
// Wakes the UI thread from another thread (audio, detector) without locks or allocation: notify()
// adds to an eventfd counter, and a socket notifier in the UI thread's event loop runs the handler. Several
// notifies before the UI thread gets to run fold into one handler call, so the handler must
// drain whatever it is told about (a queue, a set of flags).
//
// Threading: construct and destroy on the UI thread; notify() from any thread while the object
// lives. The handler runs on the UI thread and may destroy this object.
//
// Usage:
//   UiWake wake([this] { deliverChunks(); });
//   wake.notify();   // audio thread
#include <functional>
#include <memory>

class QSocketNotifier;

namespace larkline {

class UiWake {
 public:
  explicit UiWake(std::function<void()> onWake);  // throws std::system_error when no eventfd can be made
  ~UiWake();
  UiWake(const UiWake&) = delete;
  UiWake& operator=(const UiWake&) = delete;

  void notify() noexcept;

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onWake_;
};

}  // namespace larkline
