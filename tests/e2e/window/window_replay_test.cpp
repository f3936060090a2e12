// The whole window on its real parts, used as a singer would: Start, REC while a melody plays
// into the test daemon's microphone, Stop, then Play, which replays the take through the real
// detector while the readouts and the graph follow it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

#include "app/window_app.h"
#include "test_data.h"
#include "top_level_widget.h"
#include "ui/controls/transport_controls.h"
#include "ui/graph/pitch_graph.h"
#include "ui/readouts/note_display.h"

namespace larkline {
namespace {

const QString kMelody = QStringLiteral(LARKLINE_SHARED_DIR "/testdata/melodies/flute.wav");

// Runs the event loop until `done` holds or `seconds` pass; says whether it held.
bool waitFor(const std::function<bool()>& done, double seconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (static_cast<double>(timer.elapsed()) > seconds * 1000) return false;
    QTest::qWait(20);
  }
  return true;
}

TEST(WindowEndToEnd, ARecordedMelodyReplaysThroughTheDetectorIntoTheReadoutsAndTheGraph) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The melody with a little silence before it, as a singer takes a breath.
  const QString take = folder.filePath("take.wav");
  ASSERT_EQ(QProcess::execute("sox", {kMelody, take, "pad", "0.8", "0"}), 0);

  const std::vector<std::byte> model = testing::readBytes(testing::modelPath());
  ASSERT_FALSE(model.empty());
  WindowApp app({.model = model});
  app.show();
  auto* transport = testing::findInTopLevels<TransportControls>();
  auto* note = testing::findInTopLevels<NoteDisplay>();
  auto* graph = testing::findInTopLevels<PitchGraph>();
  ASSERT_NE(transport, nullptr);
  ASSERT_NE(note, nullptr);
  ASSERT_NE(graph, nullptr);
  QWidget* window = transport->window();
  window->resize(1100, 720);
  const auto status = [&] { return transport->statusLabel()->text(); };

  transport->pressStartStop();
  ASSERT_TRUE(waitFor([&] { return status() == "Detecting"; }, 20)) << status().toStdString();
  transport->pressRec();
  ASSERT_EQ(status(), "Recording");
  QProcess player;
  player.start("paplay", {"-d", "lrk_mic_feed", take});
  ASSERT_TRUE(player.waitForStarted());
  // The virtual microphone hands sound over in blocks of up to two seconds.
  ASSERT_TRUE(waitFor([&] { return player.state() == QProcess::NotRunning; }, 30));
  QTest::qWait(3000);
  transport->pressStartStop();
  ASSERT_TRUE(waitFor([&] { return transport->startButton()->isVisible(); }, 10));

  transport->pressPlay();
  ASSERT_EQ(status(), "Playing");
  const std::uint64_t picturesBefore = graph->pictureCount();
  // Late in the melody, with most of it on the graph; shoot the first moment a note shows.
  QTest::qWait(5500);
  ASSERT_TRUE(waitFor([&] { return note->noteContent()->isVisible(); }, 10));
  const QString shownName = note->nameLabel()->text();
  const QString shownHz = note->hzLabel()->text();
  const QString folderPath = QStringLiteral(LARKLINE_SOURCE_DIR "/build/screenshots");
  QDir().mkpath(folderPath);
  QTest::qWait(100);  // the needle's and meter's animations
  window->grab().save(folderPath + "/window_replay.png");

  ASSERT_TRUE(waitFor([&] { return status() == "Playback finished"; }, 20)) << status().toStdString();
  // A note of the flute's melody (F#4 to G5), with its frequency.
  const QStringList melodyNotes{"F#4", "G4", "B4", "D#5", "E5", "F#5", "G5"};
  EXPECT_TRUE(melodyNotes.contains(shownName)) << shownName.toStdString();
  EXPECT_TRUE(shownHz.endsWith(" Hz")) << shownHz.toStdString();
  // The graph drew along as the replay's frames came in (a chunk every 128 ms): at least 7
  // pictures a second over the replay. Between chunks nothing moves, so nothing is drawn.
  EXPECT_GE(graph->pictureCount() - picturesBefore, 7U * 7);
}

}  // namespace
}  // namespace larkline
