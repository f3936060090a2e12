// The take's score in the side panel and its CSV export.
#include "ui/export/score_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ui/readouts/score_readout.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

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
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "No score (load a guide, then Start and Stop)");
  EXPECT_TRUE(dialog.proposed.empty());
  const std::string path = (dir.path() + "/take_score.csv").toStdString();
  dialog.answer = path;
  const auto score = std::make_shared<const TakeScore>(twoNotes());
  const SaveResult saved = QCoro::waitFor(exportScoreCsv(host, monitor.state, score, "lrk_1_score.csv"));
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.message, "Saved: " + path);
  EXPECT_EQ(dialog.proposed, (std::vector<std::string>{"lrk_1_score.csv"}));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), buildScoreCsv(*score));
  EXPECT_NE(text.str().find("onset_s,offset_s,midi,score,mean_cents,hit"), std::string::npos);
}

TEST(ScoreReadout, NamesTheScoreAndTheNotesHitInEitherLanguage) {
  EXPECT_EQ(scoreReadoutText(Language::English, twoNotes()), "Score 51.3 · notes hit 1/2");
  EXPECT_EQ(scoreReadoutText(Language::Japanese, twoNotes()), "採点 51.3 · 的中 1/2");
}

}  // namespace
}  // namespace larkline::testing
