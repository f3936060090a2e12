#pragma once
// What the window needs to measure the output-to-microphone latency: start a measurement on the
// chosen devices, learn its outcome later, cancel it.
//
// Interface thread only; onDone runs on it, never inside measure().
//
//   port.measure(state.inputDeviceId.peek(), state.outputDeviceId.peek(),
//                [&](const LatencyOutcome& o) { show(o); });
#include <functional>
#include <string>

#include "core/latency/latency_outcome.h"

namespace larkline {

class LatencyPort {
 public:
  virtual ~LatencyPort() = default;

  // Starts measuring ("default" or device ids); a measurement already running is cancelled
  // first (its onDone is not called). Failures to open a device arrive through onDone too.
  virtual void measure(std::string inputId, std::string outputId,
                       std::function<void(const LatencyOutcome&)> onDone) = 0;
  // Stops a running measurement without calling its onDone.
  virtual void cancel() = 0;
  virtual bool running() const = 0;
};

}  // namespace larkline
