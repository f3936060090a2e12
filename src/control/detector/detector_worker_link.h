#pragma once
// The client's line to a detector worker: messages out, replies in.
//
// A link is created by the client at its first warm-up; it delivers every reply to the
// handler it was given, on the interface thread, in the order the worker sent them.
// Destroying the link ends the worker; replies still under way are dropped.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "control/detector/pitch_detector.h"
#include "core/detect/pitch_frame.h"

namespace larkline {

struct WorkerReady {};
struct WorkerLoadError {
  std::string error;
};
struct WorkerResult {
  int id = 0;
  std::vector<PitchFrame> frames;
};
struct WorkerRequestError {
  int id = 0;
  std::string error;
};
using WorkerReply = std::variant<WorkerReady, WorkerLoadError, WorkerResult, WorkerRequestError>;
using WorkerReplyHandler = std::function<void(WorkerReply)>;

class DetectorWorkerLink {
 public:
  virtual ~DetectorWorkerLink() = default;
  virtual void sendInit() = 0;
  // The samples' storage moves to the worker.
  virtual void sendDetect(int id, std::vector<float> samples, double chunkStartTime,
                          const DetectorOptions& options) = 0;
};

using DetectorWorkerFactory = std::function<std::unique_ptr<DetectorWorkerLink>(WorkerReplyHandler)>;

}  // namespace larkline
