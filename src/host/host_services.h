#pragma once
// The three services the window relies on: the save dialog, writing a whole file within the
// write scope, and opening an address in the system's handler.
//
// Interface thread only: call the operations and await their tasks there. writeFile does its
// checks and its input/output on a pool thread and resumes on the interface thread. Failures
// are HostError exceptions thrown from the awaited task; a cancelled dialog is no failure.
//
//   QtSaveDialog dialog(&window);
//   DesktopUrlOpener opener;
//   HostServices host(dialog, opener, HostServices::standardFolders());
//   if (auto path = co_await host.saveFileDialog("lrk_1.wav", {{"WAV", {"wav"}}}))
//     co_await host.writeFile(*path, bytes);
//   co_await host.openUrl("https://example.org/");
#include <QCoroTask>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/desktop_url_opener.h"
#include "host/file_filter.h"
#include "host/host_error.h"
#include "host/qt_save_dialog.h"

namespace larkline {

class WriteScope;

class HostServices {
 public:
  // allowedFolders: where files may be written without the dialog (standardFolders() in the
  // application, temporary folders in tests). The dialog and opener must outlive this.
  HostServices(SaveDialog& dialog, UrlOpener& opener,
               const std::vector<std::filesystem::path>& allowedFolders);
  ~HostServices();
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  // The user's Downloads, Documents and Desktop folders.
  static std::vector<std::filesystem::path> standardFolders();

  // The absolute path chosen, which joins the write scope; none when cancelled.
  QCoro::Task<std::optional<std::string>> saveFileDialog(std::string defaultPath,
                                                         std::vector<FileFilter> filters);
  // Creates or replaces the file with exactly data; completes when the write is done.
  // Throws HostError "forbidden path: <path>" outside the scope, or the system's error text.
  QCoro::Task<> writeFile(std::string path, std::vector<std::uint8_t> data);
  // Throws HostError for an address outside http, https, mailto and tel, or when the system
  // cannot open it.
  QCoro::Task<> openUrl(std::string url);

  // The window the save dialog belongs to (the main window sets itself).
  void setDialogOwner(QWidget* window) { dialog_.setOwnerWindow(window); }

  // Whether writeFile would accept the path now.
  bool mayWrite(const std::string& path) const;

 private:
  SaveDialog& dialog_;
  UrlOpener& opener_;
  // Shared with the pool thread of each write, so a write in flight never outlives its scope.
  std::shared_ptr<WriteScope> scope_;
};

}  // namespace larkline
