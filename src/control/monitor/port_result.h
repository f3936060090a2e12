#pragma once
// The outcome of a port operation that can fail. Failures cross the layers as values, never as
// exceptions: success, or the failure's text, which the controller shows after a status label.
// An empty text is still a failure ("Error: " with nothing after it).
//
// Any thread; it is a plain value.
//
//   co_return PortResult::failed("input device not found: usb-mic");
//   if (const PortResult done = co_await devices.refreshDevices(); !done) show(*done.failure);
#include <optional>
#include <string>
#include <utility>

namespace larkline {

struct PortResult {
  std::optional<std::string> failure;  // none on success

  static PortResult success() { return {}; }
  static PortResult failed(std::string text) { return {std::move(text)}; }

  bool ok() const { return !failure.has_value(); }
  explicit operator bool() const { return ok(); }
};

}  // namespace larkline
