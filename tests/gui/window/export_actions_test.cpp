// The export actions on a fake dialog: names, messages, files.
#include "ui/export/export_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "owned_cell_test_access.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Exports are run against a fake save dialog and a temporary folder, and the tests check the
// result's flag and message, the proposed name and the file written. The harness holds two
// ExportActions over the same state and recorder: `exports` has no take and works from the state's
// frames, while `takeExports` is also given the TakeStore. A test fills the frames, recorder or
// take, sets the dialog's answer to a path or to nothing, and then runs the export coroutine to
// its end with QCoro::waitFor. Members are initialised in declaration order, so whatever the two
// ExportActions refer to must stay declared above them.
struct ExportHarness {
  MonitorHarness monitor;
  FakeSaveDialog dialog;
  FakeUrlOpener opener;
  QTemporaryDir dir;
  HostServices host{dialog, opener, {}};
  std::int64_t now = 1765692000123;
  // The clock lambda captures `this`, so the harness must not be copied or moved. It returns the
  // fixed `now`, which makes the proposed names predictable: lrk_1765692000123 plus the extension.
  ExportActions exports{
      {.state = monitor.state, .recorder = monitor.recording, .host = host, .nowMs = [this] { return now; }}};
  TakeStore take;
  ExportActions takeExports{
      {.state = monitor.state, .recorder = monitor.recording, .host = host, .take = &take, .nowMs = [this] {
         return now;
       }}};
  std::string path(const std::string& name) const { return (dir.path() + '/').toStdString() + name; }
};

// Twenty voiced frames at a steady 220 Hz, 16 ms apart, from 0.008 s to 0.312 s; they export as
// one note.
std::vector<PitchFrame> sungNote() {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 20; ++i) frames.push_back({220, 0.9, true, 0.008 + 0.016 * i});
  return frames;
}

TEST(ExportActions, NothingToSaveOpensNoDialog) {
  ExportHarness h;
  struct Case {
    Language language;
    // A pointer to a member function, so that one loop can run the different exports, each in its
    // own language.
    QCoro::Task<SaveResult> (ExportActions::*action)();
    std::string message;
  };
  const std::vector<Case> cases = {{Language::English, &ExportActions::exportWav, "No recording"},
                                   {Language::Japanese, &ExportActions::exportWav, "録音データなし"},
                                   {Language::English, &ExportActions::exportMidi, "No pitch history"},
                                   {Language::Japanese, &ExportActions::exportCsv, "ピッチ履歴なし"},
                                   {Language::English, &ExportActions::exportNotes, "No pitch history"}};
  for (const Case& c : cases) {
    h.monitor.state.setLang(c.language);
    const SaveResult result = QCoro::waitFor((h.exports.*c.action)());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
  }
  // Checked once after all the cases, as they share one harness and its dialog.
  EXPECT_TRUE(h.dialog.proposed.empty());
}

TEST(ExportActions, ACancelledDialogWritesNothing) {
  ExportHarness h;
  setOwned(h.monitor.state.frames, makeSharedList(sungNote()));
  // An empty answer stands for the user cancelling. The name is still proposed, because there are
  // frames to save.
  h.dialog.answer = std::nullopt;
  const SaveResult result = QCoro::waitFor(h.exports.exportCsv());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.message, "Save canceled");
  EXPECT_EQ(h.dialog.proposed, (std::vector<std::string>{"lrk_1765692000123.csv"}));
  EXPECT_TRUE(QDir(h.dir.path()).isEmpty());
}

TEST(ExportActions, TheMidiMessageCountsNotesInTheLanguageOfItsEnd) {
  ExportHarness h;
  setOwned(h.monitor.state.frames, makeSharedList(sungNote()));
  h.monitor.state.setLang(Language::Japanese);
  h.dialog.answer = h.path("take.mid");
  const SaveResult result = QCoro::waitFor(h.exports.exportMidi());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "保存: " + h.path("take.mid") + " (1 音)");
  EXPECT_EQ(h.dialog.proposed, (std::vector<std::string>{"lrk_1765692000123.mid"}));
  std::ifstream file(h.path("take.mid"), std::ios::binary);
  // Zeroed, so a missing or short file fails the comparison below. The array has no terminator,
  // which is why the string is built with an explicit length.
  char head[4] = {};
  file.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "MThd");
}

std::string readFile(const std::string& path) {
  // Through a string stream: GCC 12 warns of a null dereference inlined from
  // istreambuf_iterator's string constructor.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A 640 ms note at A3 with one unvoiced frame in its middle: the simple rule ends a note at
// any unvoiced frame, the accurate one bridges the drop-out.
std::vector<PitchFrame> noteWithADropOut() {
  std::vector<PitchFrame> frames;
  for (int i = 0; i < 40; ++i) frames.push_back({220, 0.9, i != 20, 0.008 + 0.016 * i});
  // Frame 20, at 0.328 s, is marked unvoiced above and loses its pitch here as well.
  frames[20].hz = 0;
  return frames;
}

TEST(ExportActions, TheNotesOfTheTakeFollowTheChosenSegmenterInMidiAndNotesCsv) {
  const struct {
    NoteSegmenter segmenter;
    int notes;
  } cases[] = {{NoteSegmenter::Simple, 2}, {NoteSegmenter::Accurate, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.segmenter));
    // A fresh harness for each segmenter, so that no take, file or proposed name carries over.
    ExportHarness h;
    h.monitor.state.setNoteSegmenter(c.segmenter);
    // The history holds only the take's end; the exports read the whole take.
    setOwned(h.monitor.state.frames, makeSharedList(std::vector<PitchFrame>{{220, 0.9, true, 0.6}}));
    h.take.appendFrames(noteWithADropOut());
    h.dialog.answer = h.path("take.mid");
    const SaveResult midi = QCoro::waitFor(h.takeExports.exportMidi());
    EXPECT_EQ(midi.message, "Saved: " + h.path("take.mid") + " (" + std::to_string(c.notes) + " notes)");

    h.dialog.answer = h.path("notes.csv");
    const SaveResult notes = QCoro::waitFor(h.takeExports.exportNotes());
    EXPECT_TRUE(notes.ok);
    EXPECT_EQ(notes.message, "Saved: " + h.path("notes.csv") + " (" + std::to_string(c.notes) + " notes)");
    EXPECT_EQ(h.dialog.proposed.back(), "lrk_1765692000123.csv");
    const std::string csv = readFile(h.path("notes.csv"));
    EXPECT_TRUE(
        csv.starts_with("onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,"
                        "vibrato_hz,vibrato_cents,vibrato_regularity,stability_cents\n"))
        << csv;
    // One header line plus one line per note: 3 for the simple rule, 2 for the accurate one.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), c.notes + 1);
    // 220 Hz is A3, MIDI note 57, an octave below A4 at 69.
    EXPECT_NE(csv.find(",57,A3,"), std::string::npos) << csv;
  }
}

TEST(ExportActions, AnExportOfATakeLongerThanTheStoreSaysSoInItsLanguage) {
  const struct {
    Language language;
    std::string suffix;
  } cases[] = {{Language::English, " \u2014 first 60 minutes of the take only"},
               {Language::Japanese, " \u2014 テイクの最初の 60 分のみ"}};
  for (const auto& c : cases) {
    ExportHarness h;
    h.monitor.state.setLang(c.language);
    h.take.appendFrames(noteWithADropOut());
    // One frame a second past the store's limit is enough to mark the take as truncated, without
    // an hour of frames.
    h.take.appendFrames(std::vector<PitchFrame>{{220, 0.9, true, TakeStore::kMaxSeconds + 1}});
    ASSERT_TRUE(h.take.truncated());
    h.dialog.answer = h.path("notes.csv");
    const SaveResult result = QCoro::waitFor(h.takeExports.exportNotes());
    // Only the end is compared, since the path and the note count come before the suffix.
    EXPECT_TRUE(result.message.ends_with(c.suffix)) << result.message;
  }
}

TEST(ExportActions, TheWavFileHoldsTheRecording) {
  ExportHarness h;
  h.monitor.recording.start();
  h.monitor.recording.push(std::vector<float>(2048, 0.5F));
  h.dialog.answer = h.path("take.wav");
  const SaveResult result = QCoro::waitFor(h.exports.exportWav());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "Saved: " + h.path("take.wav"));
  // 2048 samples of 2 bytes make 4096, plus a 44-byte WAV header: 4140.
  EXPECT_EQ(std::filesystem::file_size(h.path("take.wav")), 4140U);
}

TEST(ExportActions, AFailingWriteIsThrownNotTurnedIntoAMessage) {
  ExportHarness h;
  setOwned(h.monitor.state.frames, makeSharedList(sungNote()));
  // The folder does not exist, so the file cannot be created.
  h.dialog.answer = h.path("missing-folder/take.csv");
  // The exports come in as a parameter, which the coroutine keeps in its own frame; a capture
  // would live in the lambda object. If nothing is thrown the result is empty, and the search for
  // the path below fails.
  const auto failure = QCoro::waitFor([](ExportActions& exports) -> QCoro::Task<std::string> {
    try {
      co_await exports.exportCsv();
    } catch (const HostError& error) {
      co_return error.what();
    }
    co_return "";
  }(h.exports));
  EXPECT_NE(failure.find("missing-folder/take.csv"), std::string::npos) << failure;
}

}  // namespace
}  // namespace larkline::testing
