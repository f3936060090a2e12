#pragma once
// Where the host may write: anywhere below the allowed folders (the user's Downloads,
// Documents and Desktop in the application), and exactly the paths the user chose in the
// save dialog during this run. Decisions are taken on canonical paths, so ".." and symbolic
// links cannot lead out of the scope.
//
// Thread-safe: one mutex covers every check and every addition, so a write never sees half
// an addition.
//
//   WriteScope scope({"/home/u/Documents"});
//   scope.allowChosen("/tmp/take.wav");
//   scope.writeWithin("/home/u/Documents/a.csv", bytes);   // written
//   scope.writeWithin("/home/u/Documents/../.bashrc", bytes);  // HostError "forbidden path: …"
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace larkline {

class WriteScope {
 public:
  // Folders that do not exist are kept in their lexically normal form; they hold nothing yet.
  explicit WriteScope(const std::vector<std::filesystem::path>& allowedFolders);

  // Adds a path the user chose in the save dialog.
  void allowChosen(const std::string& path);

  // Creates or truncates the file at path and writes exactly data. Throws HostError with
  // "forbidden path: " + path when the path is relative or outside the scope (the file is not
  // touched), or with the system's error text when writing fails.
  void writeWithin(const std::string& path, std::span<const std::uint8_t> data);

  // Whether writeWithin would accept the path (for diagnostics and tests).
  bool permits(const std::string& path) const;

 private:
  bool permitsLocked(const std::filesystem::path& target) const;

  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> folders_;
  std::set<std::filesystem::path> chosen_;
};

// The canonical form of an absolute file path whose last component may not exist yet: the
// parent folder is resolved (symbolic links, "." and ".."), and a last component that is a
// symbolic link is followed. Throws HostError ("forbidden path: …") for relative paths, paths
// ending in a folder separator, ".", ".." or a dangling link; with the system's error text
// when the parent folder cannot be resolved (it is missing, or not searchable).
std::filesystem::path canonicalTarget(const std::string& path);

}  // namespace larkline
