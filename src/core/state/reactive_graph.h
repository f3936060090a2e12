#pragma once
// Bookkeeping behind Cell, Derived and Watch: who read what, and who must run again.
//
// Thread rule: a graph of cells, derived values and watchers belongs to one thread (the
// interface thread). Nothing here locks; the tracker state is thread_local so that each
// thread (in practice, each test thread) has its own.
//
// How a change travels: a cell that changes bumps its version and marks its observers.
// A derived value only marks itself dirty and passes the mark on; a watcher is queued.
// No user code runs while marking, so the observer lists cannot change under the walk.
// The queued watchers then run, each only if one of the sources it read in its last run
// now has another version (derived values are brought up to date first, and keep their
// version when the recomputed result equals the old one). Views therefore never see a
// derived value that lags behind its inputs, and a derived result that did not change
// wakes nobody.
//
// Lifetime: nodes live in shared_ptrs owned by the public handles. An observer holds weak
// pointers to its sources; a source holds raw pointers to its observers, and every
// observer removes itself from its sources before it dies. Handles may therefore be
// destroyed in any order, also from inside a running watcher.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace larkline::reactive_detail {

class ObserverNode;

// Something that can be read and observed: a cell or a derived value.
class SourceNode {
 public:
  SourceNode() = default;
  SourceNode(const SourceNode&) = delete;
  SourceNode& operator=(const SourceNode&) = delete;
  virtual ~SourceNode() = default;

  std::uint64_t version() const { return version_; }

  // Brings the value up to date before its version is compared; a cell always is.
  virtual void refresh() {}

  // Its handle is gone: from now on it wakes nobody, even if a change is still on its way
  // (readers may hold references to the handle).
  void retire() { retired_ = true; }
  bool retired() const { return retired_; }

 protected:
  // A cell's value changed: mark everything downstream, then run the watchers that are due
  // (at once, or after the running watcher when called from inside one).
  void publishChange();
  // A derived value's result changed; its observers were marked when it became dirty.
  void bumpVersion() { ++version_; }
  void markObserversStale();

 private:
  friend class ObserverNode;
  std::uint64_t version_ = 0;
  bool retired_ = false;
  std::vector<ObserverNode*> observers_;  // every entry is alive: observers unlink themselves
};

// Something that reads sources and reacts when they change: a watcher or a derived value.
class ObserverNode {
 public:
  ObserverNode() = default;
  ObserverNode(const ObserverNode&) = delete;
  ObserverNode& operator=(const ObserverNode&) = delete;
  virtual ~ObserverNode();

  // One of the sources read in the last run has changed (or may have: a dirty derived).
  virtual void markStale() = 0;

  // Records a read of source during the current run (once per source and run).
  void track(const std::shared_ptr<SourceNode>& source);

 protected:
  void clearDependencies();
  // True when a source read in the last run now has another version. May run the
  // computations of derived sources, hence user code.
  bool dependenciesChanged();
  // Stops tracking for good: a disposed observer never subscribes again.
  void dispose();
  bool disposed() const { return disposed_; }

 private:
  struct Dependency {
    std::weak_ptr<SourceNode> source;
    std::uint64_t version = 0;  // the source's version when it was read
  };
  std::vector<Dependency> dependencies_;
  bool disposed_ = false;
};

// The observer whose run is in progress on this thread, or null.
ObserverNode* currentObserver();

// Makes observer the current one for its lifetime (null: reads are not tracked).
class TrackingScope {
 public:
  explicit TrackingScope(ObserverNode* observer);
  TrackingScope(const TrackingScope&) = delete;
  TrackingScope& operator=(const TrackingScope&) = delete;
  ~TrackingScope();

 private:
  ObserverNode* previous_;
};

// Records a read of source by the current observer, if any. Outside a run this costs one
// check; the shared_ptr conversion happens only when someone is tracking.
template <class Node>
void trackRead(const std::shared_ptr<Node>& source) {
  if (ObserverNode* observer = currentObserver()) observer->track(source);
}

class WatcherNode final : public ObserverNode, public std::enable_shared_from_this<WatcherNode> {
 public:
  explicit WatcherNode(std::function<void()> body) : body_(std::move(body)) {}

  // First run: at once, and any watchers it wakes run before this returns.
  void start();
  void markStale() override;
  // Called by the queue: runs again if a source it read has changed since its last run.
  void runIfChanged();
  void stop() { dispose(); }

 private:
  void run();

  std::function<void()> body_;
  bool stale_ = false;
};

}  // namespace larkline::reactive_detail
