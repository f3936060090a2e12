#pragma once
// The composition root of the window: the one AppState and everything that serves it,
// built in dependency order and torn down in reverse.
//
// Interface thread only; needs a running QApplication.
#include <cstddef>
#include <memory>
#include <span>

namespace larkline {

struct WindowAppOptions {
  std::span<const std::byte> model;  // the embedded model; empty when the build had none
  bool diagnosticConsole = false;    // answer _lrk.* lines from standard input
};

class WindowApp {
 public:
  explicit WindowApp(const WindowAppOptions& options);
  ~WindowApp();
  WindowApp(const WindowApp&) = delete;
  WindowApp& operator=(const WindowApp&) = delete;

  void show();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace larkline
