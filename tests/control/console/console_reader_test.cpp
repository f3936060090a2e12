/*
 * Drives ConsoleReader over real pipes and a running Qt event loop, to check how incoming bytes
 * are cut into lines and what is written back. A test sends text into the input pipe, then pumps
 * the event loop until the expected number of line breaks has come out of the output pipe or five
 * seconds have passed. The fixture's handler simply brackets the line, which keeps the splitting
 * apart from the command language. One test plugs in answerDiagnosticLine with live state instead.
 */
#include "control/console/console_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "control/console/diagnostic_command.h"
#include "core/clock/manual_clock.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/timeline/frame_history.h"

namespace larkline {
namespace {

// One application object for the whole test program.
QCoreApplication& application() {
  // QCoreApplication refers to argc and argv for as long as it exists, so both are static and are
  // initialised before it.
  static int argc = 1;
  static std::array<char*, 2> argv = {const_cast<char*>("control_console"), nullptr};
  static QCoreApplication app(argc, argv.data());
  return app;
}

// A pipe whose read end never blocks the test.
struct Pipe {
  Pipe() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe(fds.data()), 0);
    readFd = fds[0];
    writeFd = fds[1];
    ::fcntl(readFd, F_SETFL, ::fcntl(readFd, F_GETFL) | O_NONBLOCK);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeWrite();
    ::close(readFd);
  }
  void send(std::string_view text) const {
    // The write end stays blocking and nothing reads until the event loop runs, so one send has to
    // fit into the pipe's buffer.
    ASSERT_EQ(::write(writeFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWrite() {
    if (writeFd >= 0) ::close(writeFd);
    // Marks the end as closed, so that the destructor does not close the same number again after a
    // test has called closeWrite().
    writeFd = -1;
  }
  std::string drain() const {
    std::string out;
    std::array<char, 4096> block{};
    // On the non-blocking read end an empty pipe gives -1 and a closed one 0. Both end the loop,
    // so the result is whatever has arrived by now, possibly nothing.
    for (ssize_t got = 0; (got = ::read(readFd, block.data(), block.size())) > 0;) {
      out.append(block.data(), static_cast<std::size_t>(got));
    }
    return out;
  }
  int readFd = -1;
  int writeFd = -1;
};

// Echoes each line in brackets; "quiet" gets no answer.
std::string bracket(std::string_view line) {
  return line == "quiet" ? std::string() : "[" + std::string(line) + "]";
}

class ConsoleReaderTest : public ::testing::Test {
 protected:
  // Runs the event loop until the output holds `lines` line breaks, with a generous guard so
  // that a broken reader fails instead of hanging.
  std::string collect(std::size_t lines) {
    std::string out;
    QElapsedTimer guard;
    guard.start();
    while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < lines &&
           guard.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      out += output.drain();
    }
    return out;
  }
  void runUntilEnded() {
    QElapsedTimer guard;
    guard.start();
    while (!ended && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  QCoreApplication& app = application();  // before the reader: its notifier needs the event loop
  Pipe input;
  Pipe output;
  bool ended = false;
  // Declared last and so destroyed first, while both pipes still have their descriptors open.
  ConsoleReader reader{bracket, input.readFd, output.writeFd};
};

TEST_F(ConsoleReaderTest, AnswersEachLineAsItArrives) {
  input.send("_lrk.state()\n");
  EXPECT_EQ(collect(1), "[_lrk.state()]\n");
  // Two answers come from this: the carriage return is dropped, "quiet" produces no output line at
  // all, and "thi" waits for its line break in the next send.
  input.send("first\nsecond\r\nquiet\nthi");
  EXPECT_EQ(collect(2), "[first]\n[second]\n");
  input.send("rd\n");
  EXPECT_EQ(collect(1), "[third]\n");
  EXPECT_TRUE(reader.reading());
}

TEST_F(ConsoleReaderTest, TheEndOfInputAnswersAnUnfinishedLastLineAndStops) {
  QObject::connect(&reader, &ConsoleReader::inputEnded, [this] { ended = true; });
  input.send("last");
  // Closing the write end is what lets the reader see the end of input; until then "last" is
  // merely an unfinished line.
  input.closeWrite();
  EXPECT_EQ(collect(1), "[last]\n");
  runUntilEnded();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(reader.reading());
}

TEST_F(ConsoleReaderTest, AnOverlongLineIsAnsweredWithAnErrorAndSkipped) {
  const std::string longLine(ConsoleReader::kMaxLineBytes + 1, 'x');
  // The line is one byte over the limit and arrives in two pieces. The rest of it up to its line
  // break is thrown away, so "next" is read as a line of its own.
  input.send(longLine.substr(0, 3000));
  input.send(longLine.substr(3000) + "\nnext\n");
  const std::string out = collect(2);
  EXPECT_EQ(out, "{\"error\":\"line too long (at most 4096 bytes)\"}\n[next]\n");
  // A line of exactly the limit is still taken.
  const std::string longest(ConsoleReader::kMaxLineBytes, 'y');
  input.send(longest + "\n");
  EXPECT_EQ(collect(1), "[" + longest + "]\n");
}

TEST(ConsoleReader, AnswersDiagnosticLinesFromTheLiveState) {
  application();
  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};
  FrameHistory history{state, clock};
  history.appendFrames(std::vector<PitchFrame>{{440, 0.5, true, 0.04}});
  Pipe input;
  Pipe output;
  const ConsoleReader reader(
      [&](std::string_view line) { return answerDiagnosticLine(line, history, state); }, input.readFd,
      output.writeFd);
  // The empty line in the middle gets no answer, so two line breaks mean that both commands have
  // been answered.
  input.send("_lrk.lastFrame()\n\n_lrk.voicedTail(-1)\n");
  std::string out;
  QElapsedTimer guard;
  guard.start();
  while (std::count(out.begin(), out.end(), '\n') < 2 && guard.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    out += output.drain();
  }
  EXPECT_EQ(out,
            "{\"hz\":440,\"confidence\":0.5,\"voiced\":true,\"timestamp\":0.04}\n"
            "{\"error\":\"voicedTail: the count must not be negative\"}\n");
}

TEST_F(ConsoleReaderTest, TheEventLoopStaysFreeWhileNoInputComes) {
  bool fired = false;
  // A zero timer fires when the event loop gets its turn, which a reader waiting for input on this
  // thread would prevent.
  QTimer::singleShot(0, [&fired] { fired = true; });
  QElapsedTimer guard;
  guard.start();
  while (!fired && guard.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(fired);
  EXPECT_EQ(output.drain(), "");
}

}  // namespace
}  // namespace larkline
