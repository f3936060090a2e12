/*
 * Shows the platform's open dialog and turns Qt's empty string on cancel into none.
 */
#include "host/qt_open_dialog.h"

#include <QFileDialog>

#include "host/qt_save_dialog.h"

namespace larkline {

std::optional<std::string> QtOpenDialog::askOpenPath(const std::vector<FileFilter>& filters) {
  // parent_ turns null when the window is destroyed, leaving the dialog without a parent.
  const QString chosen = QFileDialog::getOpenFileName(parent_.data(), QString(), QString(),
                                                      QString::fromStdString(dialogFilterText(filters)));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace larkline
