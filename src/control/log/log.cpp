/*
 * Builds one QString first, so noquote() prints it without quotes, escapes or added spaces.
 */
#include "control/log/log.h"

#include <QDebug>
#include <QString>

#include "control/text/utf8_qstring.h"

namespace larkline {

void logWarning(std::string_view where, std::string_view what) {
  qWarning().noquote() << qs(where) + QStringLiteral(": ") + qs(what);
}

}  // namespace larkline
