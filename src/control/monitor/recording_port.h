#pragma once
// What the monitor controller needs of the recorder: every chunk goes to push, REC turns
// recording on and off, Play takes the samples. RecorderAdapter serves it from the core
// Recorder.
//
// Interface thread only.
//
//   recorder.push(chunk);             // kept only while recording
//   recorder.stop();
//   const double s = recorder.lengthSeconds();
#include <span>
#include <vector>

namespace larkline {

class RecordingPort {
 public:
  virtual ~RecordingPort() = default;

  virtual void push(std::span<const float> chunk) = 0;  // while recording: keeps a copy
  virtual void start() = 0;                             // discards the earlier recording
  virtual void stop() = 0;                              // the recording stays
  virtual std::vector<float> getSamples() const = 0;    // all chunks joined, a new array
  virtual double lengthSeconds() const = 0;             // recorded samples / 16000
};

}  // namespace larkline
