#pragma once
// The interface-thread side of pitch detection: owns the worker, matches each answer to
// its request, and says whether a request is outstanding so the caller can keep at most
// one in flight.
//
// Interface thread only. Request numbers run 1, 2, 3... over the client's life and are
// never reused, so a late answer can never complete a newer request.
//
//   DetectorClient client(threadDetectorWorkerFactory(), modelBytes);
//   co_await client.warmup();
//   auto frames = (co_await client.detect(chunk, t0)).frames;
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/detector/detector_worker_link.h"
#include "control/detector/pitch_detector.h"

namespace larkline {

class DetectorClient final : public PitchDetector {
 public:
  // model: what the worker loads at the first warm-up.
  DetectorClient(DetectorWorkerFactory makeWorker, ModelSource model, DetectorOptionsUpdate options = {});
  ~DetectorClient() override;

  QCoro::Task<WarmupOutcome> warmup() override;
  void setOptions(const DetectorOptionsUpdate& update) override;
  const DetectorOptions& options() const override { return options_; }
  bool isBusy() const override { return busy_; }
  QCoro::Task<Detection> detect(std::span<const float> samples, double chunkStartTime) override;
  const PitchClasses& classes() const override { return classes_; }

  // Ends the worker and forgets the warm-up. Outstanding requests complete with no frames.
  // busy and the request numbers carry on. A later warmup starts a new worker.
  void dispose();

  bool hasWorker() const { return worker_ != nullptr; }
  std::int64_t nextId() const { return nextId_; }

 private:
  enum class WarmupState { None, Pending, Ready, Failed };

  struct RequestSlot;  // where an answer lands, in the frame of the detect call that waits
  struct PendingRequest {
    RequestSlot* slot;
  };
  class RequestAwaiter;
  class WarmupAwaiter;

  void onReply(DetectorReply reply);
  void settleWarmup(WarmupState state, std::string error);
  void completeRequest(std::int64_t id, Detection detection);

  DetectorWorkerFactory makeWorker_;
  ModelSource model_;
  DetectorOptions options_;
  std::unique_ptr<DetectorWorkerLink> worker_;
  WarmupState warmupState_ = WarmupState::None;
  std::string warmupError_;
  std::vector<std::coroutine_handle<>> warmupWaiters_;
  PitchClasses classes_;
  std::int64_t nextId_ = 1;
  std::map<std::int64_t, PendingRequest> pending_;
  bool busy_ = false;
  // Bumped by dispose so that replies of an ended worker are ignored.
  int generation_ = 0;
};

}  // namespace larkline
