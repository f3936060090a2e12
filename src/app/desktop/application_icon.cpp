/*
 * Builds the icon from embedded resource paths; size 48, for example, gives
 * :/larkline/icons/48x48.png, because arg fills both places marked %1.
 */
#include "app/desktop/application_icon.h"

namespace larkline {

QString applicationIconPath(int sizePx) { return QStringLiteral(":/larkline/icons/%1x%1.png").arg(sizePx); }

QIcon applicationIcon() {
  QIcon icon;
  for (const int size : kApplicationIconSizes) icon.addFile(applicationIconPath(size), QSize(size, size));
  return icon;
}

}  // namespace larkline
