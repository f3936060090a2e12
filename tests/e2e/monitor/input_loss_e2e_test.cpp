// `larkline monitor` and `larkline record` on a computer without a microphone and with a sound
// server that dies mid-run, on a daemon of the test's own (pulse-fixture.sh), so the shared one
// stays up for the other tests.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <iostream>
#include <string>

namespace {

const QString kScript = QString(LARKLINE_SOURCE_DIR) + "/tests/platform/pulse-fixture.sh";
const QString kDir = QString(LARKLINE_BINARY_DIR) + "/pulse-fixture-e2e-loss";

// Runs a command against the private daemon; its exit code and output.
struct Ran {
  int code = -1;
  std::string output;
};

QProcessEnvironment privateServer() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PULSE_SERVER", "unix:" + kDir + "/native");
  return env;
}

Ran run(const QString& program, const QStringList& arguments, int timeoutMs = 60000) {
  QProcess process;
  process.setProcessEnvironment(privateServer());
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs)) return {-1, "timed out"};
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

class PrivateDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    const Ran started = run(kScript, {"start", kDir});
    ASSERT_EQ(started.code, 0) << started.output;
  }
  void TearDown() override { run(kScript, {"stop", kDir}); }
};

using InputLossEndToEnd = PrivateDaemon;

TEST_F(InputLossEndToEnd, WithoutAMicrophoneRecordAndMonitorExit6AndWriteNothing) {
  // A computer without a microphone: only the outputs' monitors are left as sources.
  ASSERT_EQ(run("pactl", {"unload-module", "module-remap-source"}).code, 0);
  ASSERT_EQ(run("pactl", {"set-default-source", "lrk_speaker.monitor"}).code, 0);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char* name;
    QStringList arguments;
    QString output;
    std::string says;
  };
  const QString wav = folder.filePath("out.wav");
  const QString csv = folder.filePath("out.csv");
  const std::vector<Case> cases = {
      {"record from the default", {"record", "--seconds", "1", wav}, wav, "no microphone"},
      {"record from a named monitor",
       {"record", "--seconds", "1", "--input", "lrk_speaker.monitor", wav},
       wav,
       "no microphone"},
      {"monitor from the default", {"monitor", "--seconds", "2", "--csv", csv}, csv, "No microphone found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran ran = run(LARKLINE_EXECUTABLE, c.arguments);
    EXPECT_EQ(ran.code, 6) << ran.output;
    EXPECT_NE(ran.output.find(c.says), std::string::npos) << ran.output;
    EXPECT_FALSE(QFileInfo::exists(c.output));
  }
}

// `larkline monitor --record` writing the frames and the recording into a folder of its own,
// started and left listening long enough for input to arrive.
struct ListeningMonitor {
  QTemporaryDir folder;
  QString csv = folder.filePath("heard.csv");
  QString wav = folder.filePath("heard.wav");
  QProcess process;
  QByteArray status;  // its standard error so far

  // Fatal failures leave `process` not running.
  void start(int seconds) {
    ASSERT_TRUE(folder.isValid());
    process.setProcessEnvironment(privateServer());
    process.start(LARKLINE_EXECUTABLE,
                  {"monitor", "--seconds", QString::number(seconds), "--record", "--csv", csv, "--wav", wav});
    ASSERT_TRUE(process.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!status.contains("Recording") && waited.elapsed() < 30000) {
      process.waitForReadyRead(200);
      status += process.readAllStandardError();
      ASSERT_NE(process.state(), QProcess::NotRunning) << status.toStdString();
    }
    ASSERT_TRUE(status.contains("Recording")) << status.toStdString();
    // Let some input arrive (the null sinks hand it over in blocks of up to 2 s).
    QElapsedTimer listening;
    listening.start();
    while (listening.elapsed() < 3000) process.waitForReadyRead(100);
  }

  // After the run: what it heard is written, frames and a recording longer than the header.
  void expectWhatItHeardWritten() {
    status += process.readAllStandardError();
    const std::string out = process.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find("monitored "), std::string::npos) << out;
    ASSERT_TRUE(QFileInfo::exists(csv));
    EXPECT_GT(QFileInfo(csv).size(), 200);
    ASSERT_TRUE(QFileInfo::exists(wav));
    EXPECT_GT(QFileInfo(wav).size(), 44 + 2 * 2048);
  }
};

TEST_F(InputLossEndToEnd, AServerKilledMidMonitorStopsTheRunWhichWritesWhatItHeardAndExits7) {
  ListeningMonitor monitor;
  monitor.start(60);
  if (HasFatalFailure()) return;
  QElapsedTimer sinceLoss;
  sinceLoss.start();
  ASSERT_EQ(run(kScript, {"kill", kDir}).code, 0);
  // A guard against a hang, far below the 60 s the run would otherwise last.
  ASSERT_TRUE(monitor.process.waitForFinished(30000)) << "still monitoring after the server died";
  std::cout << "[ measured ] monitor exited " << sinceLoss.elapsed() << " ms after the server was killed\n";
  monitor.expectWhatItHeardWritten();
  EXPECT_EQ(monitor.process.exitCode(), 7) << monitor.status.toStdString();
  EXPECT_TRUE(monitor.status.contains("Input lost: lost the sound server")) << monitor.status.toStdString();
  EXPECT_TRUE(monitor.status.contains("the input was lost")) << monitor.status.toStdString();
}

TEST_F(InputLossEndToEnd, AServerStalledMidMonitorLetsTheRunEndOnTimeWithWhatItHeard) {
  // A stalled server keeps its connections: nothing is lost, nothing more arrives. The run must
  // neither hang on the silent server nor lose what it heard before the stall.
  ListeningMonitor monitor;
  monitor.start(8);
  if (HasFatalFailure()) return;
  ASSERT_EQ(run(kScript, {"pause", kDir}).code, 0);
  QElapsedTimer sinceStall;
  sinceStall.start();
  // The run has at most 5 s left; the guard is far above that.
  const bool finished = monitor.process.waitForFinished(30000);
  std::cout << "[ measured ] monitor exited " << sinceStall.elapsed() << " ms after the server stalled\n";
  run(kScript, {"resume", kDir});
  ASSERT_TRUE(finished) << "a stalled server held the run past its end";
  monitor.expectWhatItHeardWritten();
  EXPECT_EQ(monitor.process.exitCode(), 0) << monitor.status.toStdString();
}

}  // namespace
