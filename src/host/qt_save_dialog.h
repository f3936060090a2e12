#pragma once
// The save dialog behind HostServices: SaveDialog is what the services need (tests fake
// it), QtSaveDialog shows the platform's save-file dialog.
//
// Interface thread only; the dialog is modal and runs its own event loop, so the window
// keeps drawing while it is open.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "host/file_filter.h"

namespace larkline {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // The absolute path the user chose, or none when the dialog was cancelled.
  virtual std::optional<std::string> askSavePath(const std::string& proposedName,
                                                 const std::vector<FileFilter>& filters) = 0;
  // The window the dialog belongs to: it is parented to it and centred on it.
  virtual void setOwnerWindow(QWidget* window) = 0;
};

// "WAV (*.wav)", "MIDI (*.mid *.midi)", joined by ";;" as QFileDialog wants them.
std::string dialogFilterText(const std::vector<FileFilter>& filters);

class QtSaveDialog final : public SaveDialog {
 public:
  // parent: the window the dialog belongs to (may be null, or set later).
  explicit QtSaveDialog(QWidget* parent = nullptr) : parent_(parent) {}
  void setOwnerWindow(QWidget* window) override { parent_ = window; }

  std::optional<std::string> askSavePath(const std::string& proposedName,
                                         const std::vector<FileFilter>& filters) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace larkline
