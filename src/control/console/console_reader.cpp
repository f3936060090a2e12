#include "control/console/console_reader.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "control/console/diagnostic_command.h"

namespace larkline {

namespace {
constexpr std::size_t kReadBlockBytes = 4096;
}  // namespace

ConsoleReader::ConsoleReader(Answer answer, int inputFd, int outputFd, QObject* parent)
    : QObject(parent),
      answer_(std::move(answer)),
      outputFd_(outputFd),
      notifier_(inputFd, QSocketNotifier::Read) {
  connect(&notifier_, &QSocketNotifier::activated, this, &ConsoleReader::readAvailable);
}

void ConsoleReader::readAvailable() {
  // One read per wake-up: the descriptor said it has data, so this read does not block, and
  // a flood of input never keeps the event loop from the window.
  std::array<char, kReadBlockBytes> block{};
  const ssize_t got = ::read(static_cast<int>(notifier_.socket()), block.data(), block.size());
  if (got > 0) {
    takeBytes(std::string_view(block.data(), static_cast<std::size_t>(got)));
    return;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  finish();
}

void ConsoleReader::takeBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lineBreak = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lineBreak);
    if (!skipping_) {
      if (pending_.size() + piece.size() > kMaxLineBytes) {
        write(diagnosticErrorJson("line too long (at most " + std::to_string(kMaxLineBytes) + " bytes)") +
              "\n");
        pending_.clear();
        skipping_ = true;
      } else {
        pending_.append(piece);
      }
    }
    if (lineBreak == std::string_view::npos) return;
    if (!skipping_) answerLine(pending_);
    pending_.clear();
    skipping_ = false;
    bytes.remove_prefix(lineBreak + 1);
  }
}

void ConsoleReader::answerLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string answer = answer_(line);
  if (!answer.empty()) write(answer + "\n");
}

void ConsoleReader::finish() {
  notifier_.setEnabled(false);
  // A last line without a line break still counts.
  if (!skipping_ && !pending_.empty()) answerLine(pending_);
  pending_.clear();
  emit inputEnded();
}

void ConsoleReader::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(outputFd_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads the answers any more; the console has nothing else to do
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace larkline
