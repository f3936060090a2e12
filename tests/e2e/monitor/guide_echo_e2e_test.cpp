// `larkline monitor --guide` with the virtual speaker looped into the virtual microphone and
// nobody singing: the guide the program plays reaches the microphone, and only the echo
// canceller keeps the take from scoring the guide against itself.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

#include "monitor_output.h"
#include "speaker_loop.h"

namespace {

using larkline::e2e::kMelodies;
using larkline::e2e::SpeakerToMicrophoneLoop;

struct Finished {
  int exitCode = -1;
  QString out;
  QString err;
};

Finished larkline(const QStringList& arguments) {
  QProcess p;
  p.start(LARKLINE_EXECUTABLE, arguments);
  EXPECT_TRUE(p.waitForFinished(90000)) << arguments.join(' ').toStdString();
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

struct Score {
  double score = -1;
  int hit = -1;
  int notes = -1;
};

// The score line `monitor --guide` prints after its summary.
Score scoreLine(const QString& out) {
  const auto match = QRegularExpression(R"(^score (\d+(?:\.\d+)?), notes hit (\d+)/(\d+)$)",
                                        QRegularExpression::MultilineOption)
                         .match(out);
  if (!match.hasMatch()) return {};
  return {match.captured(1).toDouble(), match.captured(2).toInt(), match.captured(3).toInt()};
}

TEST(GuideEchoEndToEnd, WithEchoCancellationTheGuideHeardThroughTheSpeakerDoesNotScoreItself) {
  SpeakerToMicrophoneLoop loop(60);
  ASSERT_TRUE(loop.loaded());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString guide = QString::fromStdString(kMelodies + "voice_oohs.mid");  // 10 notes in 6.2 s

  // The latency the score allows for is measured as the window's "Measure latency" does.
  const Finished measured = larkline({"latency", "--input", "lrk_mic", "--output", "lrk_speaker"});
  ASSERT_EQ(measured.exitCode, 0) << measured.err.toStdString();
  const auto latency = QRegularExpression("^latency (\\d+) ms\\n$").match(measured.out);
  ASSERT_TRUE(latency.hasMatch()) << measured.out.toStdString();

  // The count-in and the whole guide fit in the run; the singer stays silent.
  const auto monitorWithGuide = [&](bool echoCancel) {
    QStringList arguments{"monitor", "--seconds", "10", "--guide", guide, "--latency", latency.captured(1)};
    if (echoCancel) arguments << "--echo-cancel";
    const Finished run = larkline(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Score score = scoreLine(run.out);
    EXPECT_GE(score.score, 0) << run.out.toStdString();
    EXPECT_EQ(score.notes, 10) << run.out.toStdString();
    return score;
  };
  const Score heard = monitorWithGuide(false);
  const Score cancelled = monitorWithGuide(true);
  std::printf(
      "silent singer, guide on the speaker, latency %s ms: score %.1f (%d/%d hit) without, "
      "%.1f (%d/%d hit) with echo cancellation\n",
      latency.captured(1).toStdString().c_str(), heard.score, heard.hit, heard.notes, cancelled.score,
      cancelled.hit, cancelled.notes);
  // Without the canceller the microphone hears the guide and scores it: the loop and the
  // player work, so the bound below means something.
  EXPECT_GE(heard.score, 50);
  // A silent singer scores at most 10: the canceller's filter and its residual-echo gate leave
  // nothing of the guide on pitch, not even at a new note the filter has not learned yet.
  EXPECT_LE(cancelled.score, 10);
}

// A recording as the guide: the program plays the file itself after the count-in, and the
// microphone, hearing only that, sings the recording against itself.
TEST(GuideEchoEndToEnd, ARecordingPlayedAsTheGuideScoresHighAgainstItself) {
  SpeakerToMicrophoneLoop loop(60);
  ASSERT_TRUE(loop.loaded());
  const Finished measured = larkline({"latency", "--input", "lrk_mic", "--output", "lrk_speaker"});
  ASSERT_EQ(measured.exitCode, 0) << measured.err.toStdString();
  const auto latency = QRegularExpression("^latency (\\d+) ms\\n$").match(measured.out);
  ASSERT_TRUE(latency.hasMatch()) << measured.out.toStdString();
  const QString guide = QString::fromStdString(kMelodies + "voice_oohs.wav");  // 6.2 s
  const Finished run =
      larkline({"monitor", "--seconds", "10", "--guide", guide, "--latency", latency.captured(1)});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const Score score = scoreLine(run.out);
  const auto start = QRegularExpression("guide time 0 at ([0-9.]+) s").match(run.err);
  std::printf("recording as the guide, latency %s ms, guide time 0 at %s s: score %.1f (%d/%d hit)\n",
              latency.captured(1).toStdString().c_str(), start.captured(1).toStdString().c_str(), score.score,
              score.hit, score.notes);
  EXPECT_GT(score.notes, 0) << run.out.toStdString();
  EXPECT_GE(score.score, 90) << run.out.toStdString() << run.err.toStdString();
  // The bar of clicks (2 s at the default 4/4, 120) and the stream's start-up before time 0.
  ASSERT_TRUE(start.hasMatch()) << run.err.toStdString();
  EXPECT_GE(start.captured(1).toDouble(), 2.0);
  EXPECT_LT(start.captured(1).toDouble(), 2.5);
}

TEST(GuideEchoEndToEnd, AGuideThatCannotBeReadExits3BeforeAnythingPlays) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString text = folder.filePath("notes.txt");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a melody");
  file.close();
  struct Case {
    QString guide;
    QString reason;
  };
  const Case cases[] = {{folder.filePath("missing.mid"), "larkline monitor: guide: cannot open "},
                        {text, "larkline monitor: guide: cannot read " + text}};
  for (const Case& c : cases) {
    const Finished run = larkline({"monitor", "--seconds", "1", "--guide", c.guide});
    EXPECT_EQ(run.exitCode, 3) << c.guide.toStdString();
    EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("monitored")) << run.out.toStdString();
  }
}

}  // namespace
