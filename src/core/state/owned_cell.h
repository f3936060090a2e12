#pragma once
// A Cell with one writer, named in its type: everyone may read it, only Owner may set it.
//
// Interface thread only (see reactive_graph.h).
//
//   OwnedCell<double, ViewWindow> viewLowerMidi{36};
//   viewLowerMidi.get();     // anyone: reads and subscribes, as Cell::get
//   viewLowerMidi.set(40);   // compiles only inside ViewWindow
//
// Tests that stand in for an owner write through OwnedCellTestAccess (tests/support).
#include <utility>

#include "core/state/cell.h"

namespace larkline {

struct OwnedCellTestAccess;

template <class T, class Owner>
class OwnedCell {
 public:
  explicit OwnedCell(T initial = T{}) : cell_(std::move(initial)) {}

  T get() const { return cell_.get(); }
  T peek() const { return cell_.peek(); }

 private:
  friend Owner;
  friend OwnedCellTestAccess;

  void set(T value) { cell_.set(std::move(value)); }
  template <class F>
  void update(F&& f) {
    cell_.update(std::forward<F>(f));
  }

  Cell<T> cell_;
};

}  // namespace larkline
