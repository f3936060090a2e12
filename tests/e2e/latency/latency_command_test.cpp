/*
 * Runs the program's latency tool as a separate process and checks its exit code, standard output
 * and standard error. A PulseAudio loopback from the virtual speaker to the virtual microphone
 * gives the first test a known delay to measure. The sound server's state is shared by the tests:
 * the one that expects silence needs that loopback to be gone again. Measured results go to
 * standard output and reasons for failure to standard error.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <vector>

namespace {

struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

Result larkline(const QStringList& arguments) {
  QProcess p;
  p.start(LARKLINE_EXECUTABLE, arguments);
  // Guards against a hang only: a measurement plays about five seconds.
  EXPECT_TRUE(p.waitForFinished(90000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// Returns the trimmed output, which after load-module is the new module's number. If the command
// fails there is no number, and toInt() gives 0.
QString pactl(const QStringList& arguments) {
  QProcess p;
  p.start("pactl", arguments);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

TEST(LatencyCommand, PrintsTheLoopbacksLatency) {
  const QString module =
      pactl({"load-module", "module-loopback", "source=lrk_speaker.monitor", "sink=lrk_mic_feed",
             "latency_msec=100", "source_dont_move=true", "sink_dont_move=true"});
  ASSERT_GT(module.toInt(), 0) << module.toStdString();
  const Result run = larkline({"latency", "--input", "lrk_mic", "--output", "lrk_speaker"});
  // Unloaded before the checks, because a failed ASSERT leaves the test at once and the loop would
  // stay for the tests that follow.
  pactl({"unload-module", module});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  // Anchored at both ends, so nothing but this one line may be printed.
  const auto match = QRegularExpression("^latency (\\d+) ms\\n$").match(run.out);
  ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
  // The loop's own delay is a floor; the virtual devices add little to it.
  const int ms = match.captured(1).toInt();
  EXPECT_GE(ms, 95);
  EXPECT_LE(ms, 160);
}

TEST(LatencyCommand, NothingComingBackExits6WithTheReason) {
  // No devices are named and no loop is loaded, so the played sound has no way back.
  const Result run = larkline({"latency"});
  EXPECT_EQ(run.exitCode, 6);
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  EXPECT_TRUE(run.err.contains("nothing came back")) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains("headphones")) << run.err.toStdString();
}

TEST(LatencyCommand, BadDevicesAndOptions) {
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* says;
  };
  // A device that isn't found shares exit code 6 with a failed measurement, while a wrong option
  // gives 2.
  const std::vector<Case> cases{
      {{"latency", "--input", "no_such_source"}, 6, "input device not found: no_such_source"},
      {{"latency", "--output", "no_such_sink"}, 6, "output device not found: no_such_sink"},
      {{"latency", "--seconds", "3"}, 2, "--seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Result run = larkline(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
  }
}

TEST(LatencyCommand, HelpNamesTheOptionsAndExitCodes) {
  const Result run = larkline({"latency", "--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char* word : {"--input ID", "--output ID", "latency 73 ms", "nothing came back", "headphones"})
    EXPECT_TRUE(run.out.contains(word)) << word;
  EXPECT_TRUE(larkline({"--help"}).out.contains("latency"));
}

}  // namespace
