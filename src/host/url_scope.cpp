/*
 * Lets an address through only when it parses strictly, has a listed scheme and passes that
 * scheme's own shape check; whatever is left falls through to refusal.
 */
#include "host/url_scope.h"

#include <QString>
#include <QUrl>

#include "control/text/utf8_qstring.h"

namespace larkline {

std::optional<std::string> urlRefusal(std::string_view url) {
  const QString text = qs(url);
  const QUrl parsed(text, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  const auto refused = [&] { return "address not allowed: " + std::string(url); };
  if (text.trimmed() != text || !parsed.isValid()) return refused();
  if (scheme == "http" || scheme == "https") {
    // The written form must be "scheme://host…": "http:example" names no web address.
    if (parsed.host().isEmpty() || !text.mid(scheme.size()).startsWith(QStringLiteral("://")))
      return refused();
    return std::nullopt;
  }
  if (scheme == "mailto" || scheme == "tel") {
    // "mailto:" alone names no recipient, so it is refused; "tel:123" has the path "123" and
    // passes.
    if (parsed.path().isEmpty()) return refused();
    return std::nullopt;
  }
  return refused();
}

}  // namespace larkline
