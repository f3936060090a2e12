// The settings panel's guide rows on a real guide session and a fake open dialog.
#include "ui/settings/guide_section.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/export/midi_file.h"
#include "core/state/memory_key_value_store.h"
#include "midi_guide_file.h"
#include "temp_folder.h"

namespace larkline {
namespace {

class FakeOpenDialog final : public OpenDialog {
 public:
  std::optional<std::string> answer;
  std::vector<std::vector<FileFilter>> asked;
  std::optional<std::string> askOpenPath(const std::vector<FileFilter>& filters) override {
    asked.push_back(filters);
    return answer;
  }
  void setOwnerWindow(QWidget*) override {}
};

struct SectionHarness {
  explicit SectionHarness(const std::string& language = "en-GB")
      : state({.store = store, .userAgent = std::nullopt, .preferredLanguage = language}) {}
  MemoryKeyValueStore store;
  AppState state;
  GuideSession guide{store};
  FakeOpenDialog dialog;
  GuideSection section{state, guide, dialog};

  // Open… reads on a worker; the answer arrives through the event loop.
  void openAndWait() {
    section.openButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return guide.reading().peek().empty(); }, 10000));
  }
};

// C4 0..1 s, E4 1..2 s, G4 2..3.2 s.
std::filesystem::path writeGuide(const std::filesystem::path& folder) {
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                          {.startTime = 1, .pitchMidi = 64, .duration = 1},
                                          {.startTime = 2, .pitchMidi = 67, .duration = 1.2}};
  return testing::writeMidiGuide(folder / "line.mid", notes);
}

TEST(GuideSection, OpenAsksForMidiOrAudioAndShowsTheGuideOrWhyItCannot) {
  const testing::TempFolder folder("guide-ui");
  SectionHarness h;
  EXPECT_EQ(h.section.fileLine()->text(), "No guide (open a MIDI or audio file)");
  EXPECT_FALSE(h.section.removeButton()->isEnabled());
  EXPECT_FALSE(h.section.transposeSlider()->isEnabled());
  // Cancelled: nothing changes.
  h.section.openButton()->click();
  ASSERT_EQ(h.dialog.asked.size(), 1U);
  ASSERT_EQ(h.dialog.asked[0].size(), 2U);
  EXPECT_EQ(h.dialog.asked[0][0].extensions, (std::vector<std::string>{"mid", "midi"}));
  EXPECT_EQ(h.dialog.asked[0][1].name, "Audio");
  EXPECT_FALSE(h.guide.guide().peek());
  // A file that is no MIDI file: the reason, no guide.
  const auto text = folder.path() / "notes.txt";
  std::ofstream(text) << "not a melody";
  h.dialog.answer = text.string();
  h.openAndWait();
  EXPECT_FALSE(h.guide.guide().peek());
  EXPECT_FALSE(h.section.errorLine()->isHidden());
  EXPECT_EQ(h.section.errorLine()->text(), "Cannot use the guide: not a MIDI file");
  // A melody: its name and notes, the loop offering all of it, the error gone.
  h.dialog.answer = writeGuide(folder.path()).string();
  h.section.openButton()->click();
  // While it is read, the section says so and the error is gone.
  EXPECT_EQ(h.section.fileLine()->text(), "Reading the guide: line.mid…");
  EXPECT_TRUE(h.section.errorLine()->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.guide.guide().peek() != nullptr; }, 10000));
  EXPECT_EQ(h.section.fileLine()->text(), "line.mid (3 notes)");
  EXPECT_TRUE(h.section.errorLine()->isHidden());
  EXPECT_TRUE(h.section.removeButton()->isEnabled());
  EXPECT_DOUBLE_EQ(h.section.loopEnd()->maximum(), 3.5);
  EXPECT_DOUBLE_EQ(h.section.loopEnd()->value(), 3.5);
  h.section.removeButton()->click();
  EXPECT_FALSE(h.guide.guide().peek());
  EXPECT_EQ(h.section.fileLine()->text(), "No guide (open a MIDI or audio file)");
}

TEST(GuideSection, TransposeAndLoopWriteTheirValuesAndFollowThem) {
  const testing::TempFolder folder("guide-ui");
  SectionHarness h;
  ASSERT_EQ(h.guide.open(writeGuide(folder.path()).string()), std::nullopt);
  h.section.transposeSlider()->setValue(-3);
  EXPECT_EQ(h.guide.transpose().peek(), -3);
  EXPECT_EQ(h.section.transposeHeading()->text(), "Transpose (semitones): -3");
  h.guide.setTranspose(5);
  EXPECT_EQ(h.section.transposeSlider()->value(), 5);
  EXPECT_EQ(h.section.transposeHeading()->text(), "Transpose (semitones): +5");
  // Loop on with a range; a reversed range is refused, says why and turns the loop off.
  h.section.loopStart()->setValue(1);
  h.section.loopEnd()->setValue(2);
  h.section.loopCheck()->click();
  EXPECT_TRUE(h.guide.loopOn().peek());
  EXPECT_EQ(h.guide.loop().peek(), (GuideRange{1, 2}));
  h.section.loopStart()->setValue(2.5);
  EXPECT_FALSE(h.guide.loopOn().peek());
  EXPECT_FALSE(h.section.loopCheck()->isChecked());
  EXPECT_EQ(h.section.errorLine()->text(), "Cannot use the guide: the loop range is reversed");
  EXPECT_EQ(h.guide.loop().peek(), (GuideRange{1, 2}));
}

TEST(GuideSection, LatencyIsOnlyNamedHereAndFollowsTheOneSetting) {
  SectionHarness h;
  // No control of its own: the Latency row is the one place the value is set.
  EXPECT_EQ(h.section.findChildren<QSlider*>().size(), 1U);  // the transpose slider
  EXPECT_TRUE(h.section.findChildren<QSpinBox*>().empty());
  h.state.setLatencyMs(80);
  EXPECT_EQ(h.section.latencyLine()->text(),
            QStringLiteral("Scoring allows for the “Latency (output to microphone)” setting: 80 ms"));
  h.state.setLang(Language::Japanese);
  h.state.setLatencyMs(150);
  EXPECT_TRUE(h.section.latencyLine()->text().contains(QStringLiteral("150 ms")));
  EXPECT_TRUE(h.section.latencyLine()->text().startsWith(QStringLiteral("採点は")));
}

TEST(GuideSection, TextsFollowTheLanguage) {
  SectionHarness h("ja-JP");
  EXPECT_EQ(h.section.heading()->text(), QStringLiteral("ガイド"));
  EXPECT_EQ(h.section.openButton()->text(), QStringLiteral("開く…"));
  h.state.setLang(Language::English);
  EXPECT_EQ(h.section.heading()->text(), "Guide");
  EXPECT_EQ(h.section.openButton()->text(), QStringLiteral("Open…"));
  EXPECT_EQ(h.section.loopCheck()->text(), "Loop");
}

}  // namespace
}  // namespace larkline
