#pragma once
// Keeps copies of the input chunks that arrive while recording is on, and joins them on demand.
// The recording is never trimmed and has no length limit (64 000 bytes per second at 16 kHz).
//
// Threading: UI thread only.
//
// Usage:
//   Recorder recorder;
//   recorder.start();                          // discards the earlier recording
//   recorder.push(chunk);                      // every chunk; kept only while recording
//   recorder.stop();
//   std::vector<float> take = recorder.getSamples();
#include <cstddef>
#include <span>
#include <vector>

namespace larkline {

class Recorder {
 public:
  void start();                             // discard all chunks, then recording on
  void stop() { active_ = false; }          // recording off; the chunks stay
  void push(std::span<const float> chunk);  // while recording: append a copy
  bool isActive() const { return active_; }
  // A new array holding all chunks joined in order; empty when nothing was recorded.
  std::vector<float> getSamples() const;
  void reset();  // discard all chunks, recording off
  std::size_t sampleCount() const;

 private:
  std::vector<std::vector<float>> chunks_;
  bool active_ = false;
};

}  // namespace larkline
