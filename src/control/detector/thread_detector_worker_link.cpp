#include <deque>
#include <memory>
#include <mutex>

#include "control/detector/detector_worker_link.h"
#include "control/wake/ui_wake.h"
#include "core/detect/detector_worker.h"
#include "core/lifetime/life_token.h"

namespace larkline {

namespace {

// Replies cross from the worker's thread through a locked queue and an eventfd wake-up, both
// plain enough that a thread sanitizer sees every hand-over.
class ThreadDetectorWorkerLink final : public DetectorWorkerLink {
 public:
  explicit ThreadDetectorWorkerLink(DetectorReplyHandler handler)
      : handler_(std::move(handler)),
        wake_([this] { deliverReplies(); }),
        worker_([this](DetectorReply reply) {
          {
            const std::scoped_lock lock(mutex_);
            replies_.push_back(std::move(reply));
          }
          wake_.notify();
        }) {}

  // The worker (declared last) is joined first; replies it left in the queue go with it.
  ~ThreadDetectorWorkerLink() override = default;

  void post(DetectorRequest request) override { worker_.post(std::move(request)); }

 private:
  void deliverReplies() {
    std::deque<DetectorReply> batch;
    {
      const std::scoped_lock lock(mutex_);
      batch.swap(replies_);
    }
    // A handler may end the link (the client disposing of its worker); the rest are dropped then.
    const auto life = life_.watch();
    for (auto& reply : batch) {
      handler_(std::move(reply));
      if (!life.alive()) return;
    }
  }

  DetectorReplyHandler handler_;
  LifeToken life_;
  std::mutex mutex_;
  std::deque<DetectorReply> replies_;  // guarded by mutex_
  UiWake wake_;
  DetectorWorker worker_;
};

}  // namespace

DetectorWorkerFactory threadDetectorWorkerFactory() {
  return [](DetectorReplyHandler handler) -> std::unique_ptr<DetectorWorkerLink> {
    return std::make_unique<ThreadDetectorWorkerLink>(std::move(handler));
  };
}

}  // namespace larkline
