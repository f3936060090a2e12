/*
 * Builds the filter text that both file dialogs pass to Qt, and shows the save dialog, returning
 * none when it is cancelled.
 */
#include "host/qt_save_dialog.h"

#include <QFileDialog>

namespace larkline {

std::string dialogFilterText(const std::vector<FileFilter>& filters) {
  std::string text;
  for (const FileFilter& filter : filters) {
    // After the first entry the text holds at least " ()", so even a nameless filter is followed
    // by the separator. No filters give an empty text.
    if (!text.empty()) text += ";;";
    text += filter.name + " (";
    for (std::size_t i = 0; i < filter.extensions.size(); ++i) {
      if (i > 0) text += ' ';
      text += "*." + filter.extensions[i];
    }
    text += ')';
  }
  return text;
}

std::optional<std::string> QtSaveDialog::askSavePath(const std::string& proposedName,
                                                     const std::vector<FileFilter>& filters) {
  const QString chosen =
      QFileDialog::getSaveFileName(parent_.data(), QString(), QString::fromStdString(proposedName),
                                   QString::fromStdString(dialogFilterText(filters)));
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace larkline
