// The take's score in the side panel and its CSV export.
#include "ui/export/score_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/export/midi_file.h"
#include "midi_guide_file.h"
#include "ui/readouts/guide_echo_warning.h"
#include "ui/readouts/score_readout.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// The overall score is set by hand and is not the mean of 95 and 20. 51.25 is an exact tie, which
// the readout test expects as 51.3. The second note has no mean cents, as a missed note.
TakeScore twoNotes() {
  TakeScore score;
  score.notes = {{.note = {.onset = 0, .offset = 1, .midi = 60}, .score = 95, .meanCents = -3.5, .hit = true},
                 {.note = {.onset = 1, .offset = 2.5, .midi = 64}, .score = 20, .hit = false}};
  score.overall = 51.25;
  score.notesHit = 1;
  return score;
}

TEST(ScoreExport, WritesOneRowPerGuideNoteOrSaysThereIsNoScore) {
  MonitorHarness monitor;
  FakeSaveDialog dialog;
  FakeUrlOpener opener;
  QTemporaryDir dir;
  HostServices host{dialog, opener, {}};
  const SaveResult none = QCoro::waitFor(exportScoreCsv(host, monitor.state, nullptr, "lrk_1_score.csv"));
  // Without a score the export fails before the dialog is asked, so no file name has been
  // proposed.
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "No score (load a guide, then Start and Stop)");
  EXPECT_TRUE(dialog.proposed.empty());
  const std::string path = (dir.path() + "/take_score.csv").toStdString();
  dialog.answer = path;
  const auto score = std::make_shared<const TakeScore>(twoNotes());
  const SaveResult saved = QCoro::waitFor(exportScoreCsv(host, monitor.state, score, "lrk_1_score.csv"));
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.message, "Saved: " + path);
  // One entry after two exports: only the call that had a score opened the dialog.
  EXPECT_EQ(dialog.proposed, (std::vector<std::string>{"lrk_1_score.csv"}));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file must equal the builder's text exactly; the header check after it keeps two empty
  // texts from passing as equal.
  EXPECT_EQ(text.str(), buildScoreCsv(*score));
  EXPECT_NE(text.str().find("onset_s,offset_s,midi,score,mean_cents,hit"), std::string::npos);
}

// The total of 2 comes from the list of notes, while the 1 is the score's own count of hits.
TEST(ScoreReadout, NamesTheScoreAndTheNotesHitInEitherLanguage) {
  EXPECT_EQ(scoreReadoutText(Language::English, twoNotes()), "Score 51.3 · notes hit 1/2");
  EXPECT_EQ(scoreReadoutText(Language::Japanese, twoNotes()), "採点 51.3 · 的中 1/2");
}

// Stands in for the sound output. Ids count up from 1, so the last id is also the number of tones
// started.
class SilentTones final : public GuideTones {
 public:
  std::optional<ToneVoice> startTone(int midi) override {
    return ToneVoice{.id = ++started, .midi = static_cast<double>(midi)};
  }
  void releaseTone(const ToneVoice&) override {}
  std::uint64_t started = 0;
};

// Answers as a user who cancels, and remembers the owner window in a QPointer, which turns null if
// that window is destroyed.
class NoOpenDialog final : public OpenDialog {
 public:
  std::optional<std::string> askOpenPath(const std::vector<FileFilter>&) override { return std::nullopt; }
  void setOwnerWindow(QWidget* window) override { owner = window; }
  QPointer<QWidget> owner;
};

// The window given a guide: its settings show the guide rows and the Score CSV button, and a
// stopped take's score shows in the side panel.
TEST(GuideInTheWindow, SettingsOfferTheGuideAndAStoppedTakeShowsItsScore) {
  // The declaration order matters: locals are destroyed in reverse, so the window goes first, and
  // the player, scoring, guide and dialogs it was given by pointer or reference outlive it.
  MonitorHarness monitor;
  FakeSaveDialog dialog;
  FakeUrlOpener opener;
  QTemporaryDir dir;
  HostServices host{dialog, opener, {}};
  GuideSession guide{monitor.store};
  GuideScoring scoring{monitor.state, guide};
  NoOpenDialog openDialog;
  SilentTones tones;
  GuidePlayer player{{.state = monitor.state,
                      .guide = guide,
                      .tones = tones,
                      .clock = monitor.clock,
                      .timers = monitor.timers}};
  MainWindow window{{.state = monitor.state,
                     .controller = monitor.controller,
                     .host = host,
                     .recorder = monitor.recording,
                     .devices = monitor.devices,
                     .guide = &guide,
                     .openDialog = &openDialog,
                     .scoring = &scoring,
                     .player = &player}};
  window.show();
  settleEvents();
  // The window has registered itself with the dialog as its owner.
  EXPECT_EQ(openDialog.owner, &window);
  monitor.state.settingsOpen.set(true);
  settleEvents();
  ASSERT_NE(window.settingsPanel(), nullptr);
  EXPECT_NE(window.settingsPanel()->guideSection(), nullptr);
  EXPECT_EQ(window.settingsPanel()->exportButton(4)->text(), "Score CSV");
  monitor.state.settingsOpen.set(false);
  settleEvents();

  // The readout exists from the start and stays hidden until a take has been scored, so the same
  // pointer serves for the checks after the stop.
  auto* readout = window.findChild<ScoreReadout*>();
  ASSERT_NE(readout, nullptr);
  EXPECT_TRUE(readout->isHidden());
  // A take of C4 for a second against a guide of C4 for a second.
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1}};
  const auto path = testing::writeMidiGuide(dir.path().toStdString() + "/c4.mid", notes);
  // open() returns an error text on failure, so an empty optional means the guide was loaded.
  ASSERT_EQ(guide.open(path.string()), std::nullopt);
  std::vector<PitchFrame> frames;
  // 63 frames 16 ms apart run from 0.008 to 0.008 + 62 × 0.016 = 1.000 s and so span the whole
  // guide note. 261.63 Hz is MIDI note 60 to within a fraction of a cent.
  for (int i = 0; i < 63; ++i) frames.push_back({261.63, 0.9, true, 0.008 + 0.016 * i});
  auto* echoWarning = window.findChild<GuideEchoWarning*>();
  ASSERT_NE(echoWarning, nullptr);
  EXPECT_TRUE(echoWarning->isHidden());
  // Setting the flag alone is enough to start the player and raise the echo warning, as both
  // follow the state.
  setOwned(monitor.state.running, true);
  // The guide plays (after its count-in) with echo cancellation off: the window says so.
  EXPECT_FALSE(echoWarning->isHidden());
  EXPECT_EQ(echoWarning->text(),
            "The microphone hears the guide: use headphones or turn on echo cancellation");
  EXPECT_EQ(tones.started, 1U);  // the first click
  // The player's count-in puts guide time 0 two seconds into the take.
  for (PitchFrame& frame : frames) frame.timestamp += kDefaultCountIn.seconds();
  // The frames must be in place before running turns false, because the stop is what scores the
  // take. After the shift they start at 2.008 s, just inside the guide's first note.
  setOwned(monitor.state.frames, makeSharedList(std::move(frames)));
  setOwned(monitor.state.running, false);
  EXPECT_TRUE(echoWarning->isHidden());
  EXPECT_FALSE(readout->isHidden());
  // A steady C4 over the whole note gives the full score, and the single guide note counts as hit.
  EXPECT_EQ(readout->text(), "Score 100.0 · notes hit 1/1");
}

}  // namespace
}  // namespace larkline::testing
