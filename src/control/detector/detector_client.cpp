/*
 * Turns the message exchange with a worker into coroutine calls. warmup creates the worker and
 * posts the model, detect posts samples under a fresh number, and both suspend until onReply finds
 * whom to resume. A detect caller is reached through pending_, which points to a slot in that
 * caller's own frame, while warm-up callers wait together in one list. Resuming runs the caller's
 * code inside the reply handler, so completeRequest and settleWarmup update their state first.
 */
#include "control/detector/detector_client.h"

#include "control/log/log.h"

namespace larkline {

namespace {

// An optional holding false or 0 still counts as set, so precise can be switched off again. With
// precise true, an update of only confidenceThreshold = 0.4 gives threshold 0.4 and leaves precise
// true.
DetectorOptions overlay(DetectorOptions options, const DetectorOptionsUpdate& update) {
  if (update.confidenceThreshold) options.confidenceThreshold = *update.confidenceThreshold;
  if (update.fmin) options.fmin = *update.fmin;
  if (update.fmax) options.fmax = *update.fmax;
  if (update.precise) options.precise = *update.precise;
  if (update.distributions) options.distributions = *update.distributions;
  return options;
}

}  // namespace

struct DetectorClient::RequestSlot {
  Detection detection;
  bool done = false;
  std::coroutine_handle<> waiter;
};

class DetectorClient::RequestAwaiter {
 public:
  explicit RequestAwaiter(RequestSlot& slot) : slot_(slot) {}
  bool await_ready() const noexcept { return slot_.done; }
  void await_suspend(std::coroutine_handle<> waiter) noexcept { slot_.waiter = waiter; }
  void await_resume() const noexcept {}

 private:
  RequestSlot& slot_;
};

class DetectorClient::WarmupAwaiter {
 public:
  explicit WarmupAwaiter(DetectorClient& client) : client_(client) {}
  bool await_ready() const noexcept { return client_.warmupState_ != WarmupState::Pending; }
  void await_suspend(std::coroutine_handle<> waiter) { client_.warmupWaiters_.push_back(waiter); }
  void await_resume() const noexcept {}

 private:
  DetectorClient& client_;
};

void DetectorClient::settleWarmup(WarmupState state, std::string error) {
  warmupState_ = state;
  warmupError_ = std::move(error);
  // The list is emptied before anyone resumes: a resumed caller may call warmup again and add
  // itself to warmupWaiters_, which must not change under this loop.
  const std::vector<std::coroutine_handle<>> waiters = std::exchange(warmupWaiters_, {});
  for (const auto waiter : waiters) waiter.resume();
}

DetectorClient::DetectorClient(DetectorWorkerFactory makeWorker, ModelSource model,
                               DetectorOptionsUpdate options)
    : makeWorker_(std::move(makeWorker)), model_(std::move(model)), options_(overlay({}, options)) {}

// Nothing is resumed here: a waiting caller may already be gone with the interface.
DetectorClient::~DetectorClient() = default;

// Requests already posted carry their own values, so a change reaches only later ones.
void DetectorClient::setOptions(const DetectorOptionsUpdate& update) { options_ = overlay(options_, update); }

QCoro::Task<WarmupOutcome> DetectorClient::warmup() {
  if (warmupState_ == WarmupState::None) {
    warmupState_ = WarmupState::Pending;
    // The handler keeps the generation it was made under. Once dispose has raised generation_ from
    // 0 to 1, a reply tagged 0 is dropped, even if a new worker is already running.
    const int generation = generation_;
    worker_ = makeWorker_([this, generation](DetectorReply reply) {
      if (generation == generation_) onReply(std::move(reply));
    });
    worker_->post(InitRequest{model_});
  }
  // One load is shared by every caller; all of them resume when it settles.
  if (warmupState_ == WarmupState::Pending) co_await WarmupAwaiter(*this);
  // The state is read afresh after the wait. None means dispose ended the load; Pending means a
  // caller resumed earlier has already begun another one.
  switch (warmupState_) {
    case WarmupState::Ready:
      co_return WarmupOutcome{};
    case WarmupState::Failed:
      co_return WarmupOutcome{warmupError_};
    case WarmupState::None:
    case WarmupState::Pending:
      break;
  }
  co_return WarmupOutcome{"the detector was disposed while loading"};
}

QCoro::Task<Detection> DetectorClient::detect(std::span<const float> samples, double chunkStartTime) {
  if (!worker_) co_return Detection{};
  const std::int64_t id = nextId_++;
  busy_ = true;
  // The slot stays in place while this call is suspended, so pending_ can hold a plain pointer to
  // it. It is registered before the post, so a reply finds it however soon it comes.
  RequestSlot slot;
  pending_.emplace(id, PendingRequest{&slot});
  // The one copy: the caller keeps its array, the copy's storage moves to the worker.
  worker_->post(DetectRequest{id, std::vector<float>(samples.begin(), samples.end()), chunkStartTime,
                              options_.confidenceThreshold, options_.fmin, options_.fmax, options_.precise,
                              options_.distributions});
  co_await RequestAwaiter(slot);
  co_return std::move(slot.detection);
}

void DetectorClient::completeRequest(std::int64_t id, Detection detection) {
  const auto found = pending_.find(id);
  RequestSlot* slot = found == pending_.end() ? nullptr : found->second.slot;
  if (slot != nullptr) pending_.erase(found);
  // busy is settled before the waiter resumes, so its continuation already sees it.
  if (pending_.empty()) busy_ = false;
  if (slot == nullptr) return;
  slot->detection = std::move(detection);
  slot->done = true;
  // This comes last because the resumed call may run to its end and take the slot with it.
  if (slot->waiter) slot->waiter.resume();
}

void DetectorClient::onReply(DetectorReply reply) {
  if (auto* result = std::get_if<ResultReply>(&reply)) {
    completeRequest(result->id, Detection{std::move(result->frames), std::move(result->probabilities)});
    return;
  }
  if (auto* ready = std::get_if<ReadyReply>(&reply)) {
    if (warmupState_ != WarmupState::Pending) return;
    classes_ = std::move(ready->classes);
    settleWarmup(WarmupState::Ready, {});
    return;
  }
  auto& failure = std::get<ErrorReply>(reply);
  // An error with a number ends just that request; one without a number fails the load, or is
  // ignored when none is pending.
  if (failure.id) {
    logWarning("worker detect error", failure.error);
    completeRequest(*failure.id, {});
  } else if (warmupState_ == WarmupState::Pending) {
    settleWarmup(WarmupState::Failed, failure.error);
  }
}

void DetectorClient::dispose() {
  worker_.reset();
  ++generation_;
  // Outstanding requests complete with no frames rather than leaving their callers
  // suspended for ever.
  auto outstanding = std::move(pending_);
  // A moved-from map is valid but not certain to be empty.
  pending_.clear();
  for (auto& [id, request] : outstanding) {
    request.slot->done = true;
    if (request.slot->waiter) request.slot->waiter.resume();
  }
  // Callers still waiting for the load learn that it will not come.
  settleWarmup(WarmupState::None, {});
}

}  // namespace larkline
