#include <QCoreApplication>
#include <QObject>

#include "control/detector/detector_worker_link.h"
#include "core/detect/detector_worker.h"

namespace larkline {

namespace {

class ThreadDetectorWorkerLink final : public DetectorWorkerLink {
 public:
  explicit ThreadDetectorWorkerLink(DetectorReplyHandler handler)
      : handler_(std::move(handler)),
        // Replies cross to the interface thread as queued calls on `receiver_`. The worker
        // (declared last) is joined first on destruction; then the receiver goes, and Qt drops
        // whatever was still queued for it.
        worker_([this](DetectorReply reply) {
          QMetaObject::invokeMethod(
              &receiver_, [this, reply = std::move(reply)]() mutable { handler_(std::move(reply)); },
              Qt::QueuedConnection);
        }) {}

  ~ThreadDetectorWorkerLink() override = default;

  void post(DetectorRequest request) override { worker_.post(std::move(request)); }

 private:
  DetectorReplyHandler handler_;
  QObject receiver_;  // lives on the thread that created the link
  DetectorWorker worker_;
};

}  // namespace

DetectorWorkerFactory threadDetectorWorkerFactory() {
  return [](DetectorReplyHandler handler) -> std::unique_ptr<DetectorWorkerLink> {
    return std::make_unique<ThreadDetectorWorkerLink>(std::move(handler));
  };
}

}  // namespace larkline
