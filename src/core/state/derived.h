#pragma once
// A value computed from cells (and other derived values). It is computed when first read,
// marked out of date when something it read changes, recomputed at the next read, and wakes
// its own readers only when the new result differs (!(old == new)) from the previous one.
//
// Interface thread only (see reactive_graph.h).
//
//   Derived<bool> loud{[&] { return levelDb.get() > thresholdDb.get(); }};
//   Watch w = watch([&] { led.setOn(loud.get()); });  // runs only when loud flips
//
// The computation must not set cells; it may read anything it likes.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/state/reactive_graph.h"

namespace larkline {

template <class T>
class Derived {
 public:
  explicit Derived(std::function<T()> compute) : node_(std::make_shared<Node>(std::move(compute))) {}
  Derived(const Derived&) = delete;
  Derived& operator=(const Derived&) = delete;
  ~Derived() { node_->retire(); }

  // The up-to-date result; subscribes the running watcher or derived value.
  T get() const {
    node_->refresh();
    reactive_detail::trackRead(node_);
    return *node_->value;
  }

  // The up-to-date result without subscribing anyone.
  T peek() const {
    node_->refresh();
    return *node_->value;
  }

 private:
  struct Node final : reactive_detail::SourceNode, reactive_detail::ObserverNode {
    explicit Node(std::function<T()> f) : compute(std::move(f)) {}

    void markStale() override {
      if (dirty) return;  // the observers were marked when it became dirty
      dirty = true;
      markObserversStale();
    }

    void refresh() override {
      if (computing) throw std::logic_error("Derived value depends on itself");
      if (!dirty) return;
      // Cleared first, so a change during the check below marks it (and its readers) again.
      dirty = false;
      if (value && !dependenciesChanged()) return;
      recompute();
    }

    void recompute() {
      clearDependencies();
      computing = true;
      struct ClearFlag {
        bool& flag;
        ~ClearFlag() { flag = false; }
      } clearFlag{computing};
      const reactive_detail::TrackingScope scope(this);
      T next = compute();
      if (value && *value == next) return;
      value = std::move(next);
      bumpVersion();
    }

    std::function<T()> compute;
    std::optional<T> value;
    bool dirty = true;
    bool computing = false;
  };
  std::shared_ptr<Node> node_;
};

}  // namespace larkline
