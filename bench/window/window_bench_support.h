#pragma once
// What the window benches share: the model's bytes, and the widgets of the real window they
// drive from outside.
#include <QApplication>
#include <QWidget>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace larkline::bench {

// The whole file; empty when it cannot be read.
inline std::vector<std::byte> readModelFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  std::vector<std::byte> bytes(file ? static_cast<std::size_t>(file.tellg()) : 0);
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) bytes.clear();
  return bytes;
}

// The first widget of type T inside any of the application's windows.
template <class T>
T* findInTopLevels() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* found = top->findChild<T*>()) return found;
  }
  return nullptr;
}

}  // namespace larkline::bench
