#include "host/write_scope.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/host_error.h"

namespace larkline {
namespace fs = std::filesystem;

namespace {

HostError forbidden(const std::string& path) { return HostError("forbidden path: " + path); }

fs::path canonicalFolder(const fs::path& folder) {
  std::error_code error;
  fs::path resolved = fs::canonical(folder, error);
  return error ? folder.lexically_normal() : resolved;
}

// Whether target lies below folder, at any depth (not the folder itself).
bool isBelow(const fs::path& target, const fs::path& folder) {
  const auto [folderEnd, targetAt] =
      std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  if (folderEnd != folder.end()) return false;
  // A trailing separator leaves an empty last element in the folder; skip any that remain.
  return targetAt != target.end() && !targetAt->empty();
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write-back error) is reported.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::string systemError(const std::string& path) { return std::string(std::strerror(errno)) + ": " + path; }

}  // namespace

fs::path canonicalTarget(const std::string& path) {
  const fs::path given(path);
  if (path.empty() || !given.is_absolute()) throw forbidden(path);
  const fs::path name = given.filename();
  if (name.empty() || name == "." || name == "..") throw forbidden(path);
  std::error_code error;
  const fs::path parent = fs::canonical(given.parent_path(), error);
  // A missing folder is an input/output failure, as the write itself would report it.
  if (error) throw HostError(error.message() + ": " + path);
  fs::path target = parent / name;
  if (fs::is_symlink(fs::symlink_status(target, error))) {
    target = fs::canonical(target, error);
    if (error) throw forbidden(path);  // a dangling link could point anywhere
  }
  return target;
}

WriteScope::WriteScope(const std::vector<fs::path>& allowedFolders) {
  for (const fs::path& folder : allowedFolders) {
    if (!folder.empty() && folder.is_absolute()) folders_.push_back(canonicalFolder(folder));
  }
}

void WriteScope::allowChosen(const std::string& path) {
  const fs::path target = canonicalTarget(path);
  const std::scoped_lock lock(mutex_);
  chosen_.insert(target);
}

bool WriteScope::permits(const std::string& path) const {
  try {
    const fs::path target = canonicalTarget(path);
    const std::scoped_lock lock(mutex_);
    return permitsLocked(target);
  } catch (const HostError&) {
    return false;
  }
}

bool WriteScope::permitsLocked(const fs::path& target) const {
  if (chosen_.contains(target)) return true;
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const fs::path& folder) { return isBelow(target, folder); });
}

void WriteScope::writeWithin(const std::string& path, std::span<const std::uint8_t> data) {
  const fs::path target = canonicalTarget(path);
  // The lock covers the decision and the opening, so an addition cannot slip in between.
  std::unique_lock lock(mutex_);
  if (!permitsLocked(target)) throw forbidden(path);
  // O_NOFOLLOW: a link planted at the checked name after the check is not followed.
  FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  lock.unlock();
  if (file.get() < 0) throw HostError(systemError(path));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(file.get(), data.data() + done, data.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw HostError(systemError(path));
    }
    done += static_cast<std::size_t>(written);
  }
  if (file.close() != 0) throw HostError(systemError(path));
}

}  // namespace larkline
