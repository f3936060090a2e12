#pragma once
// The client's line to a detector worker: requests out, replies in.
//
// A link is created by the client at its first warm-up; it delivers every reply to the
// handler it was given, on the interface thread, in the order the worker sent them.
// Destroying the link ends the worker; replies still under way are dropped.
#include <functional>
#include <memory>

#include "core/detect/detector_messages.h"

namespace larkline {

using DetectorReplyHandler = std::function<void(DetectorReply)>;

class DetectorWorkerLink {
 public:
  virtual ~DetectorWorkerLink() = default;
  // Sample buffers move with their request.
  virtual void post(DetectorRequest request) = 0;
};

using DetectorWorkerFactory = std::function<std::unique_ptr<DetectorWorkerLink>(DetectorReplyHandler)>;

// The real worker: a thread of its own, with replies handed to the interface thread.
// Needs a running QCoreApplication on the calling thread.
DetectorWorkerFactory threadDetectorWorkerFactory();

}  // namespace larkline
