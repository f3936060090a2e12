/*
 * Carries out the window's save, write and open requests, with one write scope shared between the
 * dialog and the writes. A path picked in the dialog joins that scope, which lets a later write to
 * it pass even outside the allowed folders. Refusals and system errors leave as HostError from the
 * awaited task.
 */
#include "host/host_services.h"

#include <QCoroFuture>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "host/url_scope.h"
#include "host/write_scope.h"

namespace larkline {

HostServices::HostServices(SaveDialog& dialog, UrlOpener& opener,
                           const std::vector<std::filesystem::path>& allowedFolders)
    : dialog_(dialog), opener_(opener), scope_(std::make_shared<WriteScope>(allowedFolders)) {}

HostServices::~HostServices() = default;

std::vector<std::filesystem::path> HostServices::standardFolders() {
  std::vector<std::filesystem::path> folders;
  for (const auto location : {QStandardPaths::DownloadLocation, QStandardPaths::DocumentsLocation,
                              QStandardPaths::DesktopLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    // An empty location (no such folder on this system) must not become "everything".
    if (!folder.isEmpty()) folders.emplace_back(folder.toStdString());
  }
  return folders;
}

QCoro::Task<std::optional<std::string>> HostServices::saveFileDialog(std::string defaultPath,
                                                                     std::vector<FileFilter> filters) {
  std::optional<std::string> chosen = dialog_.askSavePath(defaultPath, filters);
  // Joins the scope before the path is returned, so the caller can write at once. A path that
  // cannot be resolved throws HostError here.
  if (chosen) scope_->allowChosen(*chosen);
  co_return chosen;
}

QCoro::Task<> HostServices::writeFile(std::string path, std::vector<std::uint8_t> data) {
  // The error travels back as a value: the pool thread never throws across the future.
  auto work = [scope = scope_, path, data = std::move(data)]() -> std::optional<std::string> {
    try {
      scope->writeWithin(path, data);
      return std::nullopt;
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  };
  // The lambda owns its scope pointer, path and bytes, so a running write refers to nothing in
  // this coroutine's frame.
  const std::optional<std::string> failure = co_await QtConcurrent::run(std::move(work));
  if (failure) throw HostError(*failure);
}

QCoro::Task<> HostServices::openUrl(std::string url) {
  // Checked first, so a refused address never reaches the opener.
  if (const auto refusal = urlRefusal(url)) throw HostError(*refusal);
  if (!opener_.open(url)) throw HostError("the system could not open " + url);
  co_return;
}

// True only for this moment: writeWithin resolves and checks the path again.
bool HostServices::mayWrite(const std::string& path) const { return scope_->permits(path); }

}  // namespace larkline
