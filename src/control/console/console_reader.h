#pragma once
// Reads developer-console lines from a file descriptor (standard input) as they arrive,
// without ever blocking the interface thread, and writes one answer line per input line to
// another (standard output). Used by `larkline --diag` and `larkline monitor --diag`.
//
// Interface thread only: lines are answered from the event loop, one read per wake-up.
//
//   ConsoleReader console([&](std::string_view line) {
//     return answerDiagnosticLine(line, history, state);
//   });
//   QObject::connect(&console, &ConsoleReader::inputEnded, &app, &QCoreApplication::quit);
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <string>
#include <string_view>

namespace larkline {

class ConsoleReader final : public QObject {
  Q_OBJECT

 public:
  // Returns the answer to one line (without its line break); an empty answer prints nothing.
  using Answer = std::function<std::string(std::string_view line)>;

  // The longest line taken; a longer one is answered with an error and skipped to its end.
  static constexpr std::size_t kMaxLineBytes = 4096;

  // The descriptors stay owned by the caller and must stay open while the reader lives.
  explicit ConsoleReader(Answer answer, int inputFd = 0, int outputFd = 1, QObject* parent = nullptr);

  // False once the input has ended or failed.
  bool reading() const { return notifier_.isEnabled(); }

 signals:
  // End of input (or a read error): no further line will be answered.
  void inputEnded();

 private:
  void readAvailable();
  void takeBytes(std::string_view bytes);
  void answerLine(std::string_view line);
  void finish();
  void write(std::string_view text);

  Answer answer_;
  int outputFd_;
  QSocketNotifier notifier_;
  std::string pending_;    // the unfinished line so far
  bool skipping_ = false;  // inside an over-long line, up to its line break
};

}  // namespace larkline
