#pragma once
// The newest chunk's samples joined after the chunk before it when the two meet in time, for
// refining frames in the waveform: a window centred near a chunk's start reaches back into the
// chunk before.
//
//   JoinedChunks recent;
//   recent.add(chunk, chunkStartTime);
//   refineVoicedFrames(frames, recent.signal(), recent.startTime());
#include <span>
#include <vector>

namespace larkline {

class JoinedChunks {
 public:
  // The next chunk; after a gap or a step back in time it stands alone.
  void add(std::span<const float> samples, double startTime);
  void clear();

  std::span<const float> signal() const { return joined_; }
  double startTime() const { return joinedStart_; }  // input time of signal()'s first sample

 private:
  std::vector<float> joined_;
  std::size_t lastSize_ = 0;  // the newest chunk: the end of joined_
  double lastStart_ = 0;
  double joinedStart_ = 0;
};

}  // namespace larkline
