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

TEST_F(InputLossEndToEnd, AServerKilledMidMonitorStopsTheRunWhichWritesWhatItHeardAndExits7) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString csv = folder.filePath("heard.csv");
  const QString wav = folder.filePath("heard.wav");
  QProcess monitor;
  monitor.setProcessEnvironment(privateServer());
  monitor.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "60", "--record", "--csv", csv, "--wav", wav});
  ASSERT_TRUE(monitor.waitForStarted(10000));
  QByteArray status;
  QElapsedTimer waited;
  waited.start();
  while (!status.contains("Recording") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(200);
    status += monitor.readAllStandardError();
    ASSERT_NE(monitor.state(), QProcess::NotRunning) << status.toStdString();
  }
  ASSERT_TRUE(status.contains("Recording")) << status.toStdString();
  // Let some input arrive (the null sinks hand it over in blocks of up to 2 s).
  QElapsedTimer listening;
  listening.start();
  while (listening.elapsed() < 3000) monitor.waitForReadyRead(100);

  QElapsedTimer sinceLoss;
  sinceLoss.start();
  ASSERT_EQ(run(kScript, {"kill", kDir}).code, 0);
  // A guard against a hang, far below the 60 s the run would otherwise last.
  ASSERT_TRUE(monitor.waitForFinished(30000)) << "still monitoring after the server died";
  std::cout << "[ measured ] monitor exited " << sinceLoss.elapsed() << " ms after the server was killed\n";
  status += monitor.readAllStandardError();
  const std::string out = monitor.readAllStandardOutput().toStdString();
  EXPECT_EQ(monitor.exitCode(), 7) << status.toStdString();
  EXPECT_TRUE(status.contains("Input lost: lost the sound server")) << status.toStdString();
  EXPECT_TRUE(status.contains("the input was lost")) << status.toStdString();
  EXPECT_NE(out.find("monitored "), std::string::npos) << out;
  // What it heard until then is written: frames and a recording longer than the header.
  ASSERT_TRUE(QFileInfo::exists(csv));
  EXPECT_GT(QFileInfo(csv).size(), 200);
  ASSERT_TRUE(QFileInfo::exists(wav));
  EXPECT_GT(QFileInfo(wav).size(), 44 + 2 * 2048);
}

TEST_F(InputLossEndToEnd, AServerStalledMidMonitorLetsTheRunEndOnTimeWithWhatItHeard) {
  // A stalled server keeps its connections: nothing is lost, nothing more arrives. The run must
  // neither hang on the silent server nor lose what it heard before the stall.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString csv = folder.filePath("heard.csv");
  const QString wav = folder.filePath("heard.wav");
  QProcess monitor;
  monitor.setProcessEnvironment(privateServer());
  monitor.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "8", "--record", "--csv", csv, "--wav", wav});
  ASSERT_TRUE(monitor.waitForStarted(10000));
  QByteArray status;
  QElapsedTimer waited;
  waited.start();
  while (!status.contains("Recording") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(200);
    status += monitor.readAllStandardError();
    ASSERT_NE(monitor.state(), QProcess::NotRunning) << status.toStdString();
  }
  ASSERT_TRUE(status.contains("Recording")) << status.toStdString();
  QElapsedTimer listening;
  listening.start();
  while (listening.elapsed() < 3000) monitor.waitForReadyRead(100);

  ASSERT_EQ(run(kScript, {"pause", kDir}).code, 0);
  QElapsedTimer sinceStall;
  sinceStall.start();
  // The run has at most 5 s left; the guard is far above that.
  const bool finished = monitor.waitForFinished(30000);
  std::cout << "[ measured ] monitor exited " << sinceStall.elapsed() << " ms after the server stalled\n";
  run(kScript, {"resume", kDir});
  ASSERT_TRUE(finished) << "a stalled server held the run past its end";
  status += monitor.readAllStandardError();
  const std::string out = monitor.readAllStandardOutput().toStdString();
  EXPECT_EQ(monitor.exitCode(), 0) << status.toStdString();
  EXPECT_NE(out.find("monitored "), std::string::npos) << out;
  ASSERT_TRUE(QFileInfo::exists(csv));
  EXPECT_GT(QFileInfo(csv).size(), 200);
  ASSERT_TRUE(QFileInfo::exists(wav));
  EXPECT_GT(QFileInfo(wav).size(), 44 + 2 * 2048);
}

}  // namespace
