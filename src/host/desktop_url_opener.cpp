/*
 * Parses the address strictly, then hands it to the desktop's registered handler.
 */
#include "host/desktop_url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace larkline {

bool DesktopUrlOpener::open(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

}  // namespace larkline
