// The notes report of the analysis tool on synthetic sung notes whose pitch curve is known,
// through the real engine and the precise pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/tools/analyze_command.h"
#include "core/export/wav_file.h"
#include "sung_tone.h"
#include "temp_folder.h"
#include "test_data.h"

namespace larkline {
namespace {

namespace fs = std::filesystem;

const fs::path kModel = testing::modelPath();

// At time t into a note its pitch is midi plus the scoop still to go plus the vibrato, with cents
// divided by 100 to give semitones. The scoop runs inside the note's length and does not add to
// it.
struct SungNote {
  double midi;          // the note, with its detuning
  double vibratoHz;     // 0: none
  double vibratoCents;  // half of peak to trough
  double scoopCents;    // start minus target; 0: none
  // Length of the straight glide to the target. At 0 the glide branch is not entered, so nothing
  // is divided by zero.
  double scoopSeconds;
  double seconds;
};

// One line of the report. The offset (cell 1) and the note name (cell 3) are not kept.
struct Row {
  double onset = 0;
  int midi = 0;
  // An empty cell stays without a value, which differs from a measured 0: a note without vibrato
  // has no rate, while a note without a scoop has a scoop of 0.0.
  std::optional<double> field[8];  // cents .. stability_cents
};

// Returns the rows in file order and hands the first line back through header. A file that cannot
// be opened gives no rows; text where a number belongs makes std::stod or std::stoi throw, which
// fails the test.
std::vector<Row> readRows(const fs::path& csv, std::string& header) {
  std::ifstream in(csv);
  std::getline(in, header);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Splitting with getline yields no cell after a final comma, so a line that ends in empty
    // columns comes out short. Padding to 12 keeps the highest index used below, 11, in range.
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    std::string cell;
    while (std::getline(cellStream, cell, ',')) cells.push_back(cell);
    while (cells.size() < 12) cells.emplace_back();  // trailing empty fields
    Row row;
    row.onset = std::stod(cells[0]);
    row.midi = std::stoi(cells[2]);
    // Cells 4 to 11 become fields 0 to 7 in the order of the Field enum: cell 8, vibrato_hz, lands
    // in field 4, kVibratoHz.
    for (int i = 0; i < 8; ++i) {
      if (!cells[4 + i].empty()) row.field[i] = std::stod(cells[4 + i]);
    }
    rows.push_back(row);
  }
  return rows;
}

// GoogleTest builds a new fixture for each test, so the tests don't see one another's files. The
// last check of the silence test counts the folder's entries and depends on that.
class NotesReport : public ::testing::Test {
 protected:
  // Sings the notes one after another with 0.25 s of silence between them, analyses the file
  // and returns the report's row of each note (nothing where no row starts near the note).
  std::vector<std::optional<Row>> sing(const std::vector<SungNote>& notes) {
    // 4000 samples at 16 kHz are the 0.25 s of silence before the first note.
    std::vector<float> samples(4000, 0.0F);
    std::vector<double> starts;
    for (const SungNote& n : notes) {
      // The start is read from the samples laid down so far, before the tone is added, so it holds
      // whatever length the tone comes out at. After a first note of 11200 samples the second
      // starts at (4000 + 11200 + 4000) / 16000 = 1.2 s.
      starts.push_back(static_cast<double>(samples.size()) / 16000.0);
      const auto tone = testing::sungTone(
          [&](double t) {
            // The glide shrinks in a straight line to zero: a scoop of -80 cents over 0.1 s is
            // still 40 cents low at t = 0.05.
            const double glide = t < n.scoopSeconds ? n.scoopCents * (1.0 - t / n.scoopSeconds) : 0.0;
            const double vibrato = n.vibratoCents * std::sin(2 * std::numbers::pi * n.vibratoHz * t);
            return testing::midiHz(n.midi + (glide + vibrato) / 100.0);
          },
          n.seconds);
      samples.insert(samples.end(), tone.begin(), tone.end());
      samples.insert(samples.end(), 4000, 0.0F);
    }
    const auto wav = buildWav(samples, 16000);
    const fs::path file = folder_ / "sung.wav";
    // The stream is a temporary that closes at the end of the statement, so the whole file is on
    // disk before the command opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const fs::path csv = folder_ / "notes.csv";
    std::ostringstream out, err;
    EXPECT_EQ(
        runAnalyzeCommand({file.string(), "--model", kModel.string(), "--notes", csv.string()}, {}, out, err),
        kExitOk)
        << err.str();
    EXPECT_NE(err.str().find(" notes, median |cents| "), std::string::npos) << err.str();
    std::string header;
    const std::vector<Row> rows = readRows(csv, header);
    // readRows picks cells by position, so a moved or added column has to show up here and not as
    // odd values in the tests.
    EXPECT_EQ(
        header,
        "onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,vibrato_hz,vibrato_cents,"
        "vibrato_regularity,stability_cents");
    std::vector<std::optional<Row>> found;
    for (const double start : starts) {
      std::optional<Row> match;
      for (const Row& row : rows) {
        // The window is wider after the start than before it. Starts lie at least 0.95 s apart
        // with the notes used here, so two windows cannot overlap; if several rows fall into one,
        // the last wins.
        if (row.onset > start - 0.05 && row.onset < start + 0.15) match = row;
      }
      // Pushed even when empty, so that result i still belongs to note i.
      found.push_back(match);
    }
    return found;
  }

  const testing::TempFolder temp_{"notes"};
  // Must stay declared after temp_, because members are initialised in the order of their
  // declaration.
  const fs::path& folder_ = temp_.path();
};

// Indexes Row::field, so the order has to match the report's columns from cents onwards.
enum Field { kCents, kScoopCents, kScoopMs, kDrift, kVibratoHz, kVibratoCents, kRegularity, kStability };

TEST_F(NotesReport, SteadyNotesGiveTheirCentsWithinThreeAndNoVibrato) {
  std::vector<SungNote> notes;
  // Each detuning is below half a semitone, so rounding still finds the intended note: 59 with 42
  // cents is 59.42, which rounds to 59 and leaves 42.
  const double detunings[] = {-35, -20, -8, 0, 6, 15, 27, 42};
  for (int midi = 45, i = 0; midi <= 79; midi += 2, ++i) {
    notes.push_back({.midi = midi + detunings[i % 8] / 100.0,
                     .vibratoHz = 0,
                     .vibratoCents = 0,
                     .scoopCents = 0,
                     .scoopSeconds = 0,
                     .seconds = 0.7});
  }
  const auto rows = sing(notes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    ASSERT_TRUE(rows[i].has_value()) << notes[i].midi;
    const Row& row = *rows[i];
    const double cents = 100 * (notes[i].midi - std::round(notes[i].midi));
    EXPECT_EQ(row.midi, std::lround(notes[i].midi));
    ASSERT_TRUE(row.field[kCents].has_value());
    EXPECT_NEAR(*row.field[kCents], cents, 3.0) << notes[i].midi;
    // The value in the message is read only when the check fails, which is just when there is one.
    EXPECT_FALSE(row.field[kVibratoHz].has_value()) << notes[i].midi << ": " << *row.field[kVibratoHz];
    // Compared as an optional: an empty cell fails too, so the report has to write out the zero.
    EXPECT_EQ(row.field[kScoopCents], 0.0) << notes[i].midi;
  }
}

// Five rates times three depths make 15 notes, one semitone apart. The lowest rate still gets five
// full cycles in its second.
TEST_F(NotesReport, VibratoRateWithinAFifthOfAHertzAndDepthWithinTenCents) {
  std::vector<SungNote> notes;
  int midi = 50;
  for (const double hz : {5.0, 5.5, 6.0, 6.5, 7.0}) {
    for (const double depth : {30.0, 60.0, 100.0}) {
      notes.push_back({.midi = midi + 0.1,
                       .vibratoHz = hz,
                       .vibratoCents = depth,
                       .scoopCents = 0,
                       .scoopSeconds = 0,
                       .seconds = 1.0});
      midi += 1;
    }
  }
  const auto rows = sing(notes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const SungNote& n = notes[i];
    ASSERT_TRUE(rows[i].has_value()) << n.vibratoHz << " Hz " << n.vibratoCents;
    const Row& row = *rows[i];
    // Stops the test before the values below are read from an empty field.
    ASSERT_TRUE(row.field[kVibratoHz].has_value()) << n.vibratoHz << " Hz " << n.vibratoCents;
    EXPECT_NEAR(*row.field[kVibratoHz], n.vibratoHz, 0.2) << n.vibratoCents;
    EXPECT_NEAR(*row.field[kVibratoCents], n.vibratoCents, 10.0) << n.vibratoHz;
    // The vibrato swings equally to both sides, so the note's cents should stay at the 10 of the
    // detuning however deep it is.
    EXPECT_NEAR(*row.field[kCents], 10.0, 3.0) << n.vibratoHz << " Hz " << n.vibratoCents;
  }
}

// Lets a few scoops go unnoticed, but a scoop that is reported must have the right size and
// length.
TEST_F(NotesReport, ScoopsOfSixtyCentsOverSeventyMillisecondsAreFound) {
  std::vector<SungNote> notes;
  int midi = 48;
  for (const double cents : {-60.0, -80.0, -120.0, -200.0, 70.0, 150.0}) {
    for (const double seconds : {0.07, 0.1, 0.15, 0.2}) {
      notes.push_back({.midi = midi - 0.05,
                       .vibratoHz = 0,
                       .vibratoCents = 0,
                       .scoopCents = cents,
                       .scoopSeconds = seconds,
                       .seconds = 0.7});
      midi += 1;
    }
  }
  // Scoops into notes with vibrato: the vibrato's first quarter cycle must not hide them.
  for (const double cents : {-80.0, -120.0, 100.0}) {
    // A quarter cycle at 5.5 Hz takes about 45 ms, well within the 120 ms glide, so the two
    // movements overlap at the start of the note.
    notes.push_back({.midi = midi - 0.05,
                     .vibratoHz = 5.5,
                     .vibratoCents = 40,
                     .scoopCents = cents,
                     .scoopSeconds = 0.12,
                     .seconds = 1.0});
    midi += 1;
  }
  const auto rows = sing(notes);
  int found = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const SungNote& n = notes[i];
    const Row& row = *rows[i];
    // 0.0 means that no scoop was reported. Such a note counts as a miss in the final tally and
    // its other values are not checked.
    if (*row.field[kScoopCents] == 0.0) continue;
    ++found;
    EXPECT_NEAR(*row.field[kScoopCents], n.scoopCents, 20.0) << n.scoopCents << " over " << n.scoopSeconds;
    EXPECT_NEAR(*row.field[kScoopMs], 1000 * n.scoopSeconds, 20.0)
        << n.scoopCents << " over " << n.scoopSeconds;
    if (n.vibratoHz > 0) {
      ASSERT_TRUE(row.field[kVibratoHz].has_value()) << n.scoopCents;
      EXPECT_NEAR(*row.field[kVibratoHz], n.vibratoHz, 0.2);
    }
    // The cents must describe the target, 5 below the note, and not be dragged along by the glide.
    EXPECT_NEAR(*row.field[kCents], -5.0, 3.0) << n.scoopCents << " over " << n.scoopSeconds;
  }
  // Nine tenths in whole numbers: of 27 notes at least 25 must be found, since 24 * 10 is less
  // than 243.
  EXPECT_GE(found * 10, static_cast<int>(notes.size()) * 9) << found << " of " << notes.size();
}

TEST_F(NotesReport, AnUnwritablePathFailsWithNothingLeftAndSilenceGivesAnEmptyReport) {
  const auto wav = buildWav(std::vector<float>(16000, 0.0F), 16000);
  const fs::path file = folder_ / "silence.wav";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  std::ostringstream out, err;
  // The parent folder doesn't exist, so the write has to fail, and the tool must not create the
  // folder to get round that.
  const fs::path unwritable = folder_ / "no-such-folder" / "notes.csv";
  EXPECT_EQ(runAnalyzeCommand({file.string(), "--model", kModel.string(), "--notes", unwritable.string()}, {},
                              out, err),
            kExitWriteFailed);
  EXPECT_FALSE(fs::exists(unwritable.parent_path()));

  // An old file is replaced whole by the header alone; no temporary file stays beside it.
  const fs::path csv = folder_ / "notes.csv";
  std::ofstream(csv) << "old contents";
  // Emptied so that the summary checked below can only come from the second run.
  err.str({});
  ASSERT_EQ(
      runAnalyzeCommand({file.string(), "--model", kModel.string(), "--notes", csv.string()}, {}, out, err),
      kExitOk);
  std::string header;
  EXPECT_TRUE(readRows(csv, header).empty());
  EXPECT_EQ(header.substr(0, 16), "onset_s,offset_s");
  EXPECT_NE(err.str().find("0 notes, median |cents| 0.0"), std::string::npos) << err.str();
  int entries = 0;
  // The two entries are silence.wav and notes.csv; a leftover temporary file would make three.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace larkline

namespace larkline {
namespace {

// With no silence between the notes, the boundaries have to come from the pitch alone.
TEST_F(NotesReport, TheAccurateSegmenterFindsLegatoStepsThroughVibratoAtTheirOnsets) {
  // Sixteen legato steps of 1 to 12 semitones, 0.4 s each, with a 5.5 Hz vibrato of 30 cents
  // that must split nothing.
  struct Planned {
    // Seconds from the start of the file, including the 0.25 s of silence before the first note.
    double onset;
    int midi;
    double seconds;
  };
  std::vector<Planned> plan;
  const int steps[] = {2, -3, 5, -1, 7, -4, 1, 3, -12, 4, -2, 9, -5, 2, -7, 3};
  int midi = 55;
  double at = 0.25;
  // The note is stored before its step is applied, so the line begins 55, 57, 54, 59.
  for (const int step : steps) {
    plan.push_back({at, midi, 0.4});
    at += 0.4;
    midi += step;
  }
  std::vector<float> samples(static_cast<std::size_t>((at + 0.3) * 16000), 0.0F);
  // The tone's clock starts at 0 while the plan counts from the start of the file, hence the 0.25
  // added to t. The last onset already reached gives the note: at t = 0.5 that is file time 0.75,
  // past 0.65 but not 1.05, so the second note sounds.
  const auto legato = testing::sungTone(
      [&](double t) {
        int m = plan.front().midi;
        for (std::size_t i = 0; i < 16; ++i) {
          if (t + 0.25 >= plan[i].onset) m = plan[i].midi;
        }
        return testing::midiHz(m + 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t));
      },
      16 * 0.4);
  // Sample 4000 is 0.25 s, the first planned onset. The buffer was sized beforehand to hold the
  // tone and about 0.3 s of silence after it.
  std::copy(legato.begin(), legato.end(), samples.begin() + 4000);
  const auto wav = buildWav(samples, 16000);
  const fs::path file = folder_ / "legato.wav";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  const fs::path csv = folder_ / "notes.csv";
  std::ostringstream out, err;
  ASSERT_EQ(runAnalyzeCommand({file.string(), "--model", kModel.string(), "--segmenter", "accurate",
                               "--notes", csv.string()},
                              {}, out, err),
            kExitOk);
  std::string header;
  const std::vector<Row> rows = readRows(csv, header);
  // A note split by the vibrato or a missed step changes the count. It has to match before rows
  // and plan are compared by index.
  ASSERT_EQ(rows.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    EXPECT_EQ(rows[i].midi, plan[i].midi) << i;
    EXPECT_NEAR(rows[i].onset, plan[i].onset, 0.05) << i;  // the note F1 criterion
  }
}

}  // namespace
}  // namespace larkline
