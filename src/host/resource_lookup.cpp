/*
 * Turns a request path into bytes from the Qt resource system. resolveResourcePath picks the first
 * candidate its callback accepts and knows nothing of storage; readResource supplies that callback
 * for its root and reads the match.
 */
#include "host/resource_lookup.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <array>

namespace larkline {

std::optional<std::string> resolveResourcePath(std::string_view requestPath,
                                               const std::function<bool(const std::string&)>& exists) {
  std::string_view trimmed = requestPath;
  // "/about/" becomes "/about" here and "about" below, while "/" becomes empty and so means
  // index.html.
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path =
      QByteArray::fromPercentEncoding(QByteArray(trimmed.data(), static_cast<qsizetype>(trimmed.size())))
          .toStdString();
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (exists(candidates[i])) return candidates[i];
    if (i + 1 < candidates.size()) {
      qDebug().noquote() << "resource" << QString::fromStdString(path) << "missing, trying"
                         << QString::fromStdString(candidates[i + 1]);
    }
  }
  // Reached only when index.html is missing too, since an unknown path falls back to it.
  return std::nullopt;
}

QByteArray readResource(std::string_view requestPath, const QString& root) {
  const auto inRoot = [&](const std::string& path) { return root + '/' + QString::fromStdString(path); };
  const auto found = resolveResourcePath(requestPath, [&](const std::string& path) {
    const QFileInfo info(inRoot(path));
    // Folders must not count: "guide" would otherwise win over "guide/index.html" and could not be
    // read.
    return info.exists() && info.isFile();
  });
  if (!found) throw ResourceNotFound("resource not found: " + std::string(requestPath));
  QFile file(inRoot(*found));
  if (!file.open(QIODevice::ReadOnly))
    throw ResourceNotFound("resource not readable: " + std::string(requestPath));
  return file.readAll();
}

}  // namespace larkline
