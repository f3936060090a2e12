#pragma once
// Lets a test stand in for the owner of an OwnedCell: setOwned(state.held, true) is what the
// monitor controller's hold would do, without building the controller.
#include <utility>

#include "core/state/owned_cell.h"

namespace larkline {

struct OwnedCellTestAccess {
  template <class T, class Owner>
  static void set(OwnedCell<T, Owner>& cell, T value) {
    cell.set(std::move(value));
  }
};

template <class T, class Owner, class V>
void setOwned(OwnedCell<T, Owner>& cell, V&& value) {
  OwnedCellTestAccess::set(cell, T(std::forward<V>(value)));
}

}  // namespace larkline
