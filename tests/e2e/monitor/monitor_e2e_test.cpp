// `larkline monitor` hears a melody played into the virtual microphone of the test daemon.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor_output.h"

namespace {

using larkline::e2e::Frame;
using larkline::e2e::kMelodies;
using larkline::e2e::Note;
using larkline::e2e::readCsv;
using larkline::e2e::readNotes;

struct Agreement {
  int inside = 0;
  int close = 0;
};

// Voiced frames inside the notes (after a 0.1 s attack) when the melody starts at `start`.
Agreement agreement(const std::vector<Frame>& frames, const std::vector<Note>& notes, double start) {
  Agreement result;
  for (const Note& note : notes) {
    const double hz = 440 * std::exp2((note.midi - 69) / 12.0);
    for (const Frame& frame : frames) {
      if (!frame.voiced || frame.time < start + note.onset + 0.1 || frame.time > start + note.offset)
        continue;
      ++result.inside;
      result.close += std::fabs(1200 * std::log2(frame.hz / hz)) <= 50 ? 1 : 0;
    }
  }
  return result;
}

TEST(MonitorEndToEnd, AMelodyIntoTheMicrophoneComesOutAsItsNotesAfterGatedSilence) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString csv = folder.filePath("monitor.csv");

  // The virtual microphone hands its audio over in blocks of up to about two seconds, so the
  // silence before the melody is part of the file played rather than a pause in playing.
  const QString played = folder.filePath("padded.wav");
  ASSERT_EQ(
      QProcess::execute("sox", {QString::fromStdString(kMelodies + "flute.wav"), played, "pad", "0.8", "0"}),
      0);

  QProcess monitor;
  monitor.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "11", "--csv", csv});
  ASSERT_TRUE(monitor.waitForStarted(10000));
  // Play only once the input is open, so that the silence before the melody is monitored.
  QByteArray status;
  QElapsedTimer waited;
  waited.start();
  while (!status.contains("Detecting") && waited.elapsed() < 30000) {
    monitor.waitForReadyRead(200);
    status += monitor.readAllStandardError();
    ASSERT_NE(monitor.state(), QProcess::NotRunning) << status.toStdString();
  }
  ASSERT_TRUE(status.contains("Detecting")) << status.toStdString();
  ASSERT_EQ(QProcess::execute("paplay", {"-d", "lrk_mic_feed", played}), 0);
  ASSERT_TRUE(monitor.waitForFinished(60000));
  status += monitor.readAllStandardError();
  ASSERT_EQ(monitor.exitCode(), 0) << status.toStdString();
  EXPECT_TRUE(status.contains("Stopped")) << status.toStdString();

  const std::vector<Frame> frames = readCsv(csv);
  ASSERT_GT(frames.size(), 300U);
  // No chunk was dropped: the frames lie on one unbroken 16 ms grid.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    ASSERT_NEAR(frames[i].time - frames[i - 1].time, 0.016, 1e-6) << "gap before frame " << i;
  }

  // Where the melody starts in input time is not known exactly (server latency); take the
  // offset that fits best, searched around the first voiced frame.
  const auto notes = readNotes(kMelodies + "flute.notes.csv");
  const auto firstVoiced =
      std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.voiced; });
  ASSERT_NE(firstVoiced, frames.end());
  Agreement best;
  double bestStart = 0;
  for (int step = -50; step <= 50; ++step) {
    const double start = firstVoiced->time - notes.front().onset + step * 0.004;
    const Agreement candidate = agreement(frames, notes, start);
    if (candidate.close > best.close) {
      best = candidate;
      bestStart = start;
    }
  }
  ASSERT_GT(best.inside, 200) << "too few voiced frames inside the notes";
  EXPECT_GE(best.close * 10, best.inside * 9) << best.close << " of " << best.inside << " within 50 cents";

  // The silence before the melody became gate frames: no pitch, no confidence.
  int gate = 0;
  for (const Frame& frame : frames) {
    if (frame.time >= bestStart) break;
    EXPECT_FALSE(frame.voiced) << frame.time;
    gate += frame.hz == 0 ? 1 : 0;
  }
  EXPECT_GE(gate, 20) << "melody start " << bestStart << " s, first frame " << frames.front().time << " s";
}

// Runs `larkline monitor` with `options` while `melody` plays into the virtual microphone after
// 0.8 s of silence; the frames of its CSV (none after a failure).
std::vector<Frame> monitorMelody(const QTemporaryDir& folder, const std::string& melody,
                                 QStringList options) {
  const QString csv = folder.filePath("monitor.csv");
  const QString played = folder.filePath("padded.wav");
  if (QProcess::execute(
          "sox", {QString::fromStdString(kMelodies + melody + ".wav"), played, "pad", "0.8", "0"}) != 0) {
    ADD_FAILURE() << "sox failed";
    return {};
  }
  QProcess monitor;
  monitor.start(LARKLINE_EXECUTABLE, QStringList{"monitor", "--seconds", "10", "--csv", csv} + options);
  if (!monitor.waitForStarted(10000)) return {};
  QByteArray status;
  QElapsedTimer waited;
  waited.start();
  while (!status.contains("Detecting") && waited.elapsed() < 30000 &&
         monitor.state() != QProcess::NotRunning) {
    monitor.waitForReadyRead(200);
    status += monitor.readAllStandardError();
  }
  if (!status.contains("Detecting")) {
    ADD_FAILURE() << status.toStdString();
    return {};
  }
  EXPECT_EQ(QProcess::execute("paplay", {"-d", "lrk_mic_feed", played}), 0);
  EXPECT_TRUE(monitor.waitForFinished(60000));
  status += monitor.readAllStandardError();
  EXPECT_EQ(monitor.exitCode(), 0) << status.toStdString();
  return readCsv(csv);
}

// Voiced frames more than 3 semitones from the median of the voiced frames within ±3 frames.
std::vector<std::size_t> outliers(const std::vector<Frame>& frames) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].voiced) continue;
    std::vector<double> around;
    for (std::size_t j = i >= 3 ? i - 3 : 0; j <= std::min(frames.size() - 1, i + 3); ++j)
      if (frames[j].voiced) around.push_back(frames[j].hz);
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2),
                     around.end());
    if (std::fabs(12 * std::log2(frames[i].hz / around[around.size() / 2])) > 3) found.push_back(i);
  }
  return found;
}

// The frames around each index, for a failure message.
std::string framesAround(const std::vector<Frame>& frames, const std::vector<std::size_t>& indices) {
  std::ostringstream text;
  for (const std::size_t i : indices) {
    text << "\nat " << frames[i].time << " s:";
    for (std::size_t j = i >= 4 ? i - 4 : 0; j <= std::min(frames.size() - 1, i + 4); ++j)
      text << " " << (frames[j].voiced ? frames[j].hz : 0.0) << (j == i ? "*" : "");
  }
  return text.str();
}

TEST(MonitorEndToEnd, SmoothingLeavesNoSpikeAndKeepsTheNotesOfSungMelodies) {
  for (const std::string melody : {"voice_oohs", "choir_aahs"}) {
    SCOPED_TRACE(melody);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::vector<Frame> frames = monitorMelody(folder, melody, {"--smooth"});
    ASSERT_GT(frames.size(), 300U);
    // The lag lost and doubled nothing: one unbroken 16 ms grid up to Stop.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      ASSERT_NEAR(frames[i].time - frames[i - 1].time, 0.016, 1e-6) << "at frame " << i;
    }
    // Where the chunk grid falls on the melody changes from take to take; at some placements
    // the model reads the attack of voice_oohs's note at 5.0 s an octave low for a few frames
    // (bench/pitch/pitch_path_sweep --fine-where). None of it may be left.
    const std::vector<std::size_t> spikes = outliers(frames);
    EXPECT_TRUE(spikes.empty()) << framesAround(frames, spikes);

    const auto notes = readNotes(kMelodies + melody + ".notes.csv");
    const auto firstVoiced =
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.voiced; });
    ASSERT_NE(firstVoiced, frames.end());
    Agreement best;
    for (int step = -50; step <= 50; ++step) {
      const Agreement candidate =
          agreement(frames, notes, firstVoiced->time - notes.front().onset + step * 0.004);
      if (candidate.close > best.close) best = candidate;
    }
    ASSERT_GT(best.inside, 200) << "too few voiced frames inside the notes";
    EXPECT_GE(best.close * 100, best.inside * 85)
        << best.close << " of " << best.inside << " within 50 cents";
  }
}

TEST(MonitorEndToEnd, TheNotesReportHoldsTheNotesOfTheRun) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString report = folder.filePath("notes.csv");
  const std::vector<Frame> frames = monitorMelody(folder, "flute", {"--notes", report});
  ASSERT_FALSE(frames.empty());
  std::ifstream in(report.toStdString());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(
      line,
      "onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,vibrato_hz,vibrato_cents,"
      "vibrato_regularity,stability_cents");
  // The report's rows begin as the truth's do: onset, offset, MIDI number.
  std::vector<Note> found;
  while (std::getline(in, line)) {
    Note note{};
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%d,", &note.onset, &note.offset, &note.midi), 3) << line;
    found.push_back(note);
  }
  const auto truth = readNotes(kMelodies + "flute.notes.csv");
  // Where the melody lies in input time depends on the server: compare the note sequence.
  std::vector<int> foundMidi;
  std::vector<int> trueMidi;
  for (const Note& note : found) foundMidi.push_back(note.midi);
  for (const Note& note : truth) trueMidi.push_back(note.midi);
  // The longest run of the true MIDI numbers found in order: the accurate segmenter (the
  // default) finds all 10 of the flute's notes at their onsets in `analyze` (bench/notes/note_f1)
  // and all 10 in order in this take (three runs on each server); the simple rule merges some
  // and finds 7 or 8.
  std::vector<std::vector<int>> common(foundMidi.size() + 1, std::vector<int>(trueMidi.size() + 1, 0));
  for (std::size_t i = 1; i <= foundMidi.size(); ++i) {
    for (std::size_t j = 1; j <= trueMidi.size(); ++j) {
      common[i][j] = foundMidi[i - 1] == trueMidi[j - 1] ? common[i - 1][j - 1] + 1
                                                         : std::max(common[i - 1][j], common[i][j - 1]);
    }
  }
  EXPECT_GE(common[foundMidi.size()][trueMidi.size()], 9)
      << ::testing::PrintToString(foundMidi) << " against " << ::testing::PrintToString(trueMidi);
  EXPECT_LE(foundMidi.size(), trueMidi.size() + 2);
  for (std::size_t i = 1; i < found.size(); ++i) EXPECT_LT(found[i - 1].onset, found[i].onset);
}

TEST(MonitorEndToEnd, ANotesReportThatCannotBeWrittenExitsFiveAndLeavesNothing) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // A folder stands where the file should go.
  const QString blocked = folder.filePath("notes.csv");
  ASSERT_TRUE(QDir(folder.path()).mkdir("notes.csv"));
  QProcess monitor;
  monitor.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "1", "--notes", blocked});
  ASSERT_TRUE(monitor.waitForFinished(60000));
  EXPECT_EQ(monitor.exitCode(), 5) << monitor.readAllStandardError().toStdString();
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"notes.csv"});
  EXPECT_TRUE(QDir(blocked).isEmpty());
}

TEST(MonitorEndToEnd, BadArgumentsAndAMissingInputGiveTheirExitCodes) {
  QProcess usage;
  usage.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "soon"});
  ASSERT_TRUE(usage.waitForFinished(30000));
  EXPECT_EQ(usage.exitCode(), 2);

  // An input that is not there, and one that is what an output plays: neither is a microphone.
  const struct {
    const char* input;
    const char* says;
  } inputs[] = {
      {"no_such_source", "input device not found: no_such_source"},
      {"lrk_speaker.monitor", "no microphone: lrk_speaker.monitor is the monitor of an output"},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.input);
    QProcess missing;
    missing.start(LARKLINE_EXECUTABLE, {"monitor", "--seconds", "1", "--input", c.input});
    ASSERT_TRUE(missing.waitForFinished(60000));
    const std::string said = missing.readAllStandardError().toStdString();
    EXPECT_EQ(missing.exitCode(), 6) << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace
