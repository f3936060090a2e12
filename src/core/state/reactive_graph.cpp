#include "core/state/reactive_graph.h"

#include <algorithm>
#include <deque>

namespace larkline::reactive_detail {

namespace {

// The tracker's own bookkeeping, not application state: which observer is running and
// which watchers wait for their turn. thread_local keeps graphs on different threads apart.
struct TrackerState {
  ObserverNode* current = nullptr;
  std::deque<std::weak_ptr<WatcherNode>> queue;
  bool flushing = false;
};

TrackerState& tracker() {
  thread_local TrackerState state;
  return state;
}

// Runs queued watchers until none is left, unless a run further up the stack already does.
void flushQueue() {
  TrackerState& state = tracker();
  if (state.flushing) return;
  state.flushing = true;
  struct ClearFlag {
    TrackerState& state;
    ~ClearFlag() { state.flushing = false; }
  } clearFlag{state};
  while (!state.queue.empty()) {
    const std::shared_ptr<WatcherNode> watcher = state.queue.front().lock();
    state.queue.pop_front();
    if (watcher) watcher->runIfChanged();  // the lock keeps it alive if it stops itself
  }
}

}  // namespace

ObserverNode* currentObserver() { return tracker().current; }

TrackingScope::TrackingScope(ObserverNode* observer) : previous_(tracker().current) {
  tracker().current = observer;
}

TrackingScope::~TrackingScope() { tracker().current = previous_; }

void SourceNode::publishChange() {
  ++version_;
  markObserversStale();
  flushQueue();
}

void SourceNode::markObserversStale() {
  // markStale only sets flags and queues watchers, so observers_ stays as it is.
  for (ObserverNode* observer : observers_) observer->markStale();
}

ObserverNode::~ObserverNode() { clearDependencies(); }

void ObserverNode::track(const std::shared_ptr<SourceNode>& source) {
  if (disposed_) return;
  for (const Dependency& dependency : dependencies_) {
    if (dependency.source.lock() == source) return;
  }
  dependencies_.push_back({source, source->version()});
  source->observers_.push_back(this);
}

void ObserverNode::clearDependencies() {
  for (const Dependency& dependency : dependencies_) {
    if (const std::shared_ptr<SourceNode> source = dependency.source.lock()) {
      std::erase(source->observers_, this);
    }
  }
  dependencies_.clear();
}

bool ObserverNode::dependenciesChanged() {
  // Indexing, not iterators: refreshing a derived source runs user code, which may stop
  // this observer and clear the list.
  for (std::size_t i = 0; i < dependencies_.size(); ++i) {
    const std::shared_ptr<SourceNode> source = dependencies_[i].source.lock();
    if (!source || source->retired()) continue;  // a destroyed source never changes again
    const std::uint64_t seen = dependencies_[i].version;
    source->refresh();
    if (source->version() != seen) return true;
  }
  return false;
}

void ObserverNode::dispose() {
  disposed_ = true;
  clearDependencies();
}

void WatcherNode::start() {
  TrackerState& state = tracker();
  if (state.flushing) {
    run();
    return;
  }
  // Sets made by the first run wake other watchers only after it, as inside the queue.
  state.flushing = true;
  {
    struct ClearFlag {
      TrackerState& state;
      ~ClearFlag() { state.flushing = false; }
    } clearFlag{state};
    run();
  }
  flushQueue();
}

void WatcherNode::markStale() {
  if (stale_ || disposed()) return;
  stale_ = true;
  tracker().queue.push_back(weak_from_this());
}

void WatcherNode::runIfChanged() {
  if (!stale_ || disposed()) return;
  stale_ = false;
  if (dependenciesChanged() && !disposed()) run();
}

void WatcherNode::run() {
  clearDependencies();
  const TrackingScope scope(this);
  body_();
}

}  // namespace larkline::reactive_detail
