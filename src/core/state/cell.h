#pragma once
// An observable value: reading it inside a watcher or derived value subscribes the reader;
// setting it to a different value runs the subscribers synchronously.
//
// Interface thread only (see reactive_graph.h).
//
//   Cell<bool> held{false};
//   Watch w = watch([&] { button.setActive(held.get()); });  // runs now and on every change
//   held.set(true);    // w runs before set returns
//   held.set(true);    // same value: nobody runs
//
// Lists are SharedList<T>: an immutable vector behind a shared pointer. They compare by
// identity, so every change builds a new list and notifies, and a reader that took the list
// keeps a consistent snapshot.
#include <memory>
#include <utility>
#include <vector>

#include "core/state/reactive_graph.h"

namespace larkline {

template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;

template <class T>
SharedList<T> makeSharedList(std::vector<T> items = {}) {
  return std::make_shared<const std::vector<T>>(std::move(items));
}

template <class T>
class Cell {
 public:
  explicit Cell(T initial = T{}) : node_(std::make_shared<Node>(std::move(initial))) {}
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  ~Cell() { node_->retire(); }

  // The current value; subscribes the running watcher or derived value.
  T get() const {
    reactive_detail::trackRead(node_);
    return node_->value;
  }

  // The current value without subscribing anyone.
  T peek() const { return node_->value; }

  // Notifies only when !(old == value): numbers, texts and flags by value, lists by identity.
  // Inside a watcher the woken watchers run after that watcher's run.
  void set(T value) {
    if (node_->value == value) return;
    node_->value = std::move(value);
    // A woken watcher may destroy this cell; the node stays alive until the set returns.
    const std::shared_ptr<Node> keepAlive = node_;
    keepAlive->changed();
  }

  // set(f(old)); the old value is read without subscribing.
  template <class F>
  void update(F&& f) {
    set(std::forward<F>(f)(std::as_const(node_->value)));
  }

 private:
  struct Node final : reactive_detail::SourceNode {
    explicit Node(T initial) : value(std::move(initial)) {}
    void changed() { publishChange(); }
    T value;
  };
  std::shared_ptr<Node> node_;
};

}  // namespace larkline
