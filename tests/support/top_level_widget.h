#pragma once
// The widgets of a real window, found from outside it: for tests and benches that drive the
// whole application.
#include <QApplication>
#include <QWidget>

namespace larkline::testing {

// The first widget of type T inside any of the application's windows.
template <class T>
T* findInTopLevels() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = top->findChild<T*>()) return found;
  }
  return nullptr;
}

}  // namespace larkline::testing
