#pragma once
// The open-file dialog the guide is chosen with: OpenDialog is what the window needs (tests
// fake it), QtOpenDialog shows the platform's open-file dialog.
//
// Interface thread only; the dialog is modal and runs its own event loop.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "host/file_filter.h"

namespace larkline {

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // The absolute path of an existing file the user chose, or none when cancelled.
  virtual std::optional<std::string> askOpenPath(const std::vector<FileFilter>& filters) = 0;
  // The window the dialog belongs to: it is parented to it and centred on it.
  virtual void setOwnerWindow(QWidget* window) = 0;
};

class QtOpenDialog final : public OpenDialog {
 public:
  explicit QtOpenDialog(QWidget* parent = nullptr) : parent_(parent) {}
  void setOwnerWindow(QWidget* window) override { parent_ = window; }

  std::optional<std::string> askOpenPath(const std::vector<FileFilter>& filters) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace larkline
