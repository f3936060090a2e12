/*
 * Fills a hidden temporary file, flushes it to disk and renames it over the target. Until the
 * rename succeeds, an existing target keeps its old content.
 */
#include "app/tools/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace larkline {

namespace {

std::string describeErrno(const std::filesystem::path& path, const char* what) {
  return path.string() + ": " + what + ": " + std::strerror(errno);
}

}  // namespace

std::string writeFileAtomically(const std::filesystem::path& path, std::span<const char> bytes) {
  // A bare name such as out.csv has no parent, so the temporary becomes ./.out.csv.XXXXXX. It must
  // share the target's folder because rename cannot cross file systems.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return describeErrno(path, "cannot create a temporary file");
  const std::string temporary(name.data());

  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Built before the cleanup, because close and unlink may overwrite errno.
      std::string error = describeErrno(path, "cannot write");
      ::close(fd);
      ::unlink(temporary.c_str());
      return error;
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; an export is an ordinary user file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  // Flushed before the rename, so the target's name does not come to refer to data still
  // unwritten.
  const bool synced = ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!synced || !closed) {
    std::string error = describeErrno(path, "cannot write");
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string error = describeErrno(path, "cannot replace");
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace larkline
