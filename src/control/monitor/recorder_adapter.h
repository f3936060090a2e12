#pragma once
// The recording port served by the core Recorder.
//
// Interface thread only. The recorder must outlive the adapter.
//
//   Recorder recorder;
//   RecorderAdapter recording(recorder);   // hand `recording` to the controller
#include "control/monitor/recording_port.h"
#include "core/audio/capture_format.h"
#include "core/audio/recorder.h"

namespace larkline {

class RecorderAdapter final : public RecordingPort {
 public:
  explicit RecorderAdapter(Recorder& recorder) : recorder_(recorder) {}

  void push(std::span<const float> chunk) override { recorder_.push(chunk); }
  void start() override { recorder_.start(); }
  void stop() override { recorder_.stop(); }
  std::vector<float> getSamples() const override { return recorder_.getSamples(); }
  double lengthSeconds() const override {
    return static_cast<double>(recorder_.sampleCount()) / kSampleRateHz;
  }

 private:
  Recorder& recorder_;
};

}  // namespace larkline
