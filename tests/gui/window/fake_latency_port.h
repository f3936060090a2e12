#pragma once
// A latency port whose measurements end when the test says so.
#include <functional>
#include <string>

#include "control/latency/latency_port.h"

namespace larkline::testing {

class FakeLatencyPort final : public LatencyPort {
 public:
  void measure(std::string inputId, std::string outputId,
               std::function<void(const LatencyOutcome&)> onDone) override {
    ++measures;
    lastInput = std::move(inputId);
    lastOutput = std::move(outputId);
    pending_ = std::move(onDone);
  }
  void cancel() override {
    ++cancels;
    pending_ = nullptr;
  }
  bool running() const override { return static_cast<bool>(pending_); }

  // Ends the running measurement with `outcome`.
  void complete(const LatencyOutcome& outcome) {
    auto done = std::move(pending_);
    pending_ = nullptr;
    if (done) done(outcome);
  }

  int measures = 0;
  int cancels = 0;
  std::string lastInput;
  std::string lastOutput;

 private:
  std::function<void(const LatencyOutcome&)> pending_;
};

}  // namespace larkline::testing
