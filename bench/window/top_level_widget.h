#pragma once
// The first widget of type T inside any of the application's windows, for the window benches
// that drive the real window from outside.
#include <QApplication>
#include <QWidget>

namespace larkline::bench {

template <class T>
T* findInTopLevels() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = top->findChild<T*>()) return found;
  }
  return nullptr;
}

}  // namespace larkline::bench
