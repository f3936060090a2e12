// Loading, arranging and remembering the guide melody.
#include "control/guide/guide_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/export/midi_file.h"
#include "core/state/memory_key_value_store.h"
#include "core/state/watch.h"
#include "temp_folder.h"
#include "warning_log.h"

namespace larkline {
namespace {

using testing::TempFolder;
using testing::WarningLog;

// Checks how the guide melody is loaded, transposed, looped and remembered between starts. Each
// test writes a file to a temporary folder and opens it in a session over an in-memory store, then
// looks at the session's values and at the one stored path. A second session over the same store
// plays the part of the next start, because the path is read back during construction.
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// C4 0..1 s, E4 1..2 s, G4 2..3 s (the writer's 120 per minute: 960 ticks per second).
std::vector<std::uint8_t> threeNotes() {
  const std::vector<NoteSegment> notes = {{.startTime = 0, .pitchMidi = 60, .duration = 1},
                                          {.startTime = 1, .pitchMidi = 64, .duration = 1},
                                          {.startTime = 2, .pitchMidi = 67, .duration = 1}};
  return buildMidiFile(notes);
}

std::string stored(const MemoryKeyValueStore& store) {
  const auto found = store.items().find("lrk.guide");
  return found == store.items().end() ? std::string("<none>") : found->second;
}

TEST(GuideSession, OpeningAMidiFileLoadsItsNotesAndRemembersThePath) {
  const TempFolder folder("guide");
  const auto path = folder.path() / "line.mid";
  writeBytes(path, threeNotes());
  MemoryKeyValueStore store;
  GuideSession session(store);
  EXPECT_FALSE(session.guide().peek());
  int changes = 0;
  // The watch runs once when it is made, so the count is 1 before the file is opened. A final 2
  // means that opening announced the guide exactly once. The Watch is kept in a variable so that
  // it lasts through the test.
  const Watch counting = watch([&] {
    session.guide().get();
    ++changes;
  });
  EXPECT_EQ(session.open(path.string()), std::nullopt);
  ASSERT_TRUE(session.guide().peek());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(session.guide().peek()->name, "line.mid");
  EXPECT_EQ(session.guide().peek()->track, 2U);  // the writer's note track, after the conductor
  const std::vector<GuideNote> expected = {{.onset = 0, .offset = 1, .midi = 60},
                                           {.onset = 1, .offset = 2, .midi = 64},
                                           {.onset = 2, .offset = 3, .midi = 67}};
  EXPECT_EQ(session.guide().peek()->notes, expected);
  // Only the path is stored, not the notes, so the next session has to read the file again.
  EXPECT_EQ(stored(store), path.string());
  // A new session at the next start finds it again.
  GuideSession next(store);
  ASSERT_TRUE(next.guide().peek());
  EXPECT_EQ(next.guide().peek()->notes, expected);
}

TEST(GuideSession, UnreadableFilesGiveAReasonAndKeepTheGuideLoadedBefore) {
  const TempFolder folder("guide");
  const auto good = folder.path() / "good.mid";
  writeBytes(good, threeNotes());
  const std::vector<std::uint8_t> midi = threeNotes();
  // The truncated case keeps the 14-byte MIDI header, so it begins like a proper file and fails
  // further in.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty.mid", {}},
      {"truncated.mid", std::vector<std::uint8_t>(midi.begin(), midi.begin() + 30)},
      {"no-notes.mid", buildMidiFile(std::span<const NoteSegment>())},
      {"take.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
  };
  MemoryKeyValueStore store;
  GuideSession session(store);
  ASSERT_EQ(session.open(good.string()), std::nullopt);
  // One session meets all the bad files in turn, so each must leave both the loaded guide and the
  // stored path as they were.
  for (const auto& bad : cases) {
    const auto path = folder.path() / bad.name;
    writeBytes(path, bad.bytes);
    const auto error = session.open(path.string());
    ASSERT_TRUE(error) << bad.name;
    EXPECT_FALSE(error->empty()) << bad.name;
    ASSERT_TRUE(session.guide().peek()) << bad.name;
    EXPECT_EQ(session.guide().peek()->name, "good.mid") << bad.name;
    EXPECT_EQ(stored(store), good.string()) << bad.name;
  }
  EXPECT_EQ(session.open((folder.path() / "missing.mid").string()),
            "cannot open " + (folder.path() / "missing.mid").string());
  EXPECT_TRUE(session.open(folder.path().string()));  // a folder is no guide
}

TEST(GuideSession, AGuideRemovedFromDiskStaysUsableAndIsForgottenAtTheNextStart) {
  const TempFolder folder("guide");
  const auto path = folder.path() / "line.mid";
  writeBytes(path, threeNotes());
  MemoryKeyValueStore store;
  GuideSession session(store);
  ASSERT_EQ(session.open(path.string()), std::nullopt);
  std::filesystem::remove(path);
  // The notes are held in memory, so arranging and looping go on working without the file.
  EXPECT_EQ(session.arranged(10).size(), 3U);
  EXPECT_EQ(session.setLoop({1, 3}), std::nullopt);
  // Made after the first session is done, so the single warning counted below comes from the
  // restart.
  const WarningLog log;
  GuideSession next(store);
  EXPECT_FALSE(next.guide().peek());
  EXPECT_EQ(stored(store), "");
  EXPECT_EQ(log.messages().size(), 1U);
}

// The setters report in opposite ways: setLoop returns a reason when it refuses and nullopt on
// success, while setTranspose returns true when it accepts.
TEST(GuideSession, TransposeAndLoopAreCheckedAndShapeTheArrangedNotes) {
  const TempFolder folder("guide");
  const auto path = folder.path() / "line.mid";
  writeBytes(path, threeNotes());
  MemoryKeyValueStore store;
  GuideSession session(store);
  // Nothing to loop before a guide is loaded.
  EXPECT_TRUE(session.setLoop({0, 1}));
  ASSERT_EQ(session.open(path.string()), std::nullopt);
  // These lie outside the range, -13 by just one since -12 is accepted below. A refused value
  // leaves the transpose at 0.
  for (const int refused : {-13, 13, 100}) EXPECT_FALSE(session.setTranspose(refused)) << refused;
  EXPECT_EQ(session.transpose().peek(), 0);
  EXPECT_TRUE(session.setTranspose(-12));
  EXPECT_TRUE(session.setTranspose(3));
  // C4 is 60, and 60 + 3 gives 63.
  EXPECT_EQ(session.arranged(10).front().midi, 63);
  // On without a range stays off.
  session.setLoopOn(true);
  // The request is dropped, not kept for later: setting a range below still leaves the loop off
  // until it is switched on again.
  EXPECT_FALSE(session.loopOn().peek());
  // An empty range, a reversed one, and one past the guide's end at 3 s.
  for (const GuideRange refused : {GuideRange{2, 2}, GuideRange{2, 1}, GuideRange{5, 6}}) {
    EXPECT_TRUE(session.setLoop(refused)) << refused.start << ".." << refused.end;
  }
  EXPECT_FALSE(session.loop().peek());
  EXPECT_EQ(session.setLoop({1, 2}), std::nullopt);
  EXPECT_EQ(session.arranged(3).size(), 3U);  // off: the guide once
  session.setLoopOn(true);
  // The one-second range fills 3 s three times, with E4 moved from 1 s to 0. The count is also 3
  // with the loop off, so the pitches are what tell the two apart: 64 + 3 = 67 throughout, against
  // 63, 67 and 70.
  const auto looped = session.arranged(3);
  ASSERT_EQ(looped.size(), 3U);  // E4 at 0, 1 and 2 s
  for (const GuideNote& note : looped) EXPECT_EQ(note.midi, 67);
  EXPECT_DOUBLE_EQ(looped[2].onset, 2.0);
  // Removing forgets everything, also for the next start.
  session.remove();
  EXPECT_FALSE(session.guide().peek());
  EXPECT_TRUE(session.arranged(10).empty());
  EXPECT_EQ(session.transpose().peek(), 0);
  EXPECT_FALSE(session.loopOn().peek());
  EXPECT_EQ(stored(store), "");
}

TEST(GuideSession, AFailingStoreNeverStopsTheGuide) {
  const TempFolder folder("guide");
  const auto path = folder.path() / "line.mid";
  writeBytes(path, threeNotes());
  MemoryKeyValueStore store;
  // Set before the session is built, so that the read during construction fails too.
  store.setFailing(true);
  const WarningLog log;
  GuideSession session(store);
  // A failed write is only logged and does not come back as a reason from open.
  EXPECT_EQ(session.open(path.string()), std::nullopt);
  EXPECT_TRUE(session.guide().peek());
  EXPECT_EQ(log.messages().size(), 2U);  // the read at start and the write
}

}  // namespace
}  // namespace larkline
