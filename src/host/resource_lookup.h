#pragma once
// Finding an embedded resource by a request path, with the fallbacks of a page's files:
// one trailing "/" removed, percent-decoded, "" meaning "index.html", one leading "/"
// removed; then the path itself, path + ".html", path + "/index.html", and "index.html".
//
// Pure functions (readResource reads the Qt resource system); any thread.
//
//   resolveResourcePath("/", has)            == "index.html"
//   resolveResourcePath("/about", has)       == "about.html" when only that exists
//   readResource("/icons/app.svg")           // bytes of :/larkline/icons/app.svg
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace larkline {

class ResourceNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The table path (without a leading "/") the request resolves to, or none when neither it
// nor any fallback exists. exists(path) says whether the table holds path.
std::optional<std::string> resolveResourcePath(std::string_view requestPath,
                                               const std::function<bool(const std::string&)>& exists);

// The bytes of the resource the request resolves to below root in the Qt resource system.
// Throws ResourceNotFound naming the request.
QByteArray readResource(std::string_view requestPath, const QString& root = QStringLiteral(":/larkline"));

}  // namespace larkline
