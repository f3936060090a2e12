#include "control/log/log.h"

#include <QDebug>
#include <QString>

namespace larkline {

void logWarning(std::string_view where, std::string_view what) {
  const QString line = QString::fromUtf8(where.data(), static_cast<qsizetype>(where.size())) +
                       QStringLiteral(": ") +
                       QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()));
  qWarning().noquote() << line;
}

}  // namespace larkline
