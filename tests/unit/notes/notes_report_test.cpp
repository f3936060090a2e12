// The notes report: rows from segments, the CSV text and the summary.
#include "core/notes/notes_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/export/note_segmentation.h"
#include "synthetic_note.h"

namespace larkline {
namespace {

using testing::noteFrames;

// Feeds hand-built rows to the CSV writer and the summary, then takes synthetic pitch frames
// through segmentation and measurement to the rows themselves. The CSV text is compared byte for
// byte, which pins column order, decimals and rounding: ties go away from zero, so -12.25 gives
// -12.3 and 104.5 gives 105. An absent measure leaves its field empty but keeps its comma, so each
// row has twelve columns.
TEST(NotesReport, CsvHasTheHeaderFixedDecimalsAndEmptyFieldsForAbsentMeasures) {
  NoteMeasures vibrato{.midi = 61,
                       .cents = -12.25,
                       .scoopCents = -85.04,
                       .scoopMs = 104.5,
                       .driftCentsPerS = 3.06,
                       .vibrato = VibratoMeasure{.hz = 5.875, .cents = 48.26, .regularity = 0.934},
                       .stabilityCents = 2.25};
  NoteMeasures plain{.midi = 69, .cents = 0.04, .driftCentsPerS = -0.04, .stabilityCents = 1.0};
  // Drift, vibrato and stability are unset and print as empty fields, while the unset scoop prints
  // as 0.0 and 0.
  NoteMeasures single{.midi = 24, .cents = -49.95};
  const std::vector<NoteReportRow> rows = {
      {.onset = 0.5, .offset = 1.2346, .midi = 61, .measures = vibrato},
      {.onset = 2, .offset = 3, .midi = 69, .measures = plain},
      {.onset = 4.0625, .offset = 4.0625, .midi = 24, .measures = single},
      {.onset = 5, .offset = 5.1, .midi = 96, .measures = std::nullopt}};
  EXPECT_EQ(
      buildNotesCsv(rows),
      "onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,vibrato_hz,vibrato_cents,"
      "vibrato_regularity,stability_cents\n"
      "0.500,1.235,61,C#4,-12.3,-85.0,105,3.1,5.88,48.3,0.93,2.3\n"
      "2.000,3.000,69,A4,0.0,0.0,0,-0.0,,,,1.0\n"
      "4.063,4.063,24,C1,-50.0,0.0,0,,,,,\n"
      "5.000,5.100,96,C7,,,,,,,,\n");
}

TEST(NotesReport, SummaryCountsMeasuredNotesOnly) {
  std::vector<NoteReportRow> rows;
  // Mixed signs and order make the summary take magnitudes and sort them. 10 and 25 sit on the
  // limits and count as within: 4, 9 and 10 make 3 of 6, then 12 and 25 make 5 of 6.
  for (const double cents : {-4.0, 12.0, -30.0, 9.0, 25.0, 10.0}) {
    rows.push_back(
        {.onset = 0, .offset = 1, .midi = 60, .measures = NoteMeasures{.midi = 60, .cents = cents}});
  }
  rows.push_back({.onset = 0, .offset = 1, .midi = 60, .measures = std::nullopt});
  const NotesSummary summary = summarizeNotes(rows);
  EXPECT_EQ(summary.notes, 6U);
  EXPECT_DOUBLE_EQ(summary.medianAbsCents, 11.0);  // 4 9 10 | 12 25 30
  EXPECT_DOUBLE_EQ(summary.shareWithin10, 3.0 / 6.0);
  EXPECT_DOUBLE_EQ(summary.shareWithin25, 5.0 / 6.0);
  EXPECT_EQ(describeSummary(summary),
            "6 notes, median |cents| 11.0, within 10 cents 50.0%, within 25 cents 83.3%");
  // Without measured notes the shares must come out as zeros, not as a division by zero.
  EXPECT_EQ(describeSummary(summarizeNotes({})),
            "0 notes, median |cents| 0.0, within 10 cents 0.0%, within 25 cents 0.0%");
}

TEST(NotesReport, EachSegmentIsMeasuredOnItsOwnFrames) {
  // Two notes with a gap of unvoiced frames: 0.6 s of E4 + 20 cents, then 0.8 s of G4 - 15
  // cents with vibrato. Neither note's frames may leak into the other's measures.
  auto frames = noteFrames([](double) { return 6420.0; }, 0.6, 1.0);
  const double gapStart = frames.back().timestamp;
  for (int i = 1; i <= 10; ++i) frames.push_back({.timestamp = gapStart + 0.016 * i});
  // The last gap frame is at gapStart + 0.160, so starting at 0.176 keeps the 16 ms grid unbroken.
  // 0.8 s holds 4.8 vibrato cycles; the unfinished one lifts a plain mean by about 1 cent, which
  // the 1.5 cent tolerance below allows for.
  const auto second = noteFrames(
      [](double t) { return 6685.0 + 50 * std::sin(2 * std::numbers::pi * 6 * t); }, 0.8, gapStart + 0.176);
  frames.insert(frames.end(), second.begin(), second.end());

  const auto rows = measureNotes(frames, segmentNotes(frames));
  ASSERT_EQ(rows.size(), 2U);
  ASSERT_TRUE(rows[0].measures && rows[1].measures);
  EXPECT_EQ(rows[0].midi, 64);
  EXPECT_NEAR(rows[0].measures->cents, 20.0, 0.5);
  EXPECT_FALSE(rows[0].measures->vibrato.has_value());
  EXPECT_DOUBLE_EQ(rows[0].onset, 1.0);
  EXPECT_EQ(rows[1].midi, 67);
  EXPECT_NEAR(rows[1].measures->cents, -15.0, 1.5);
  ASSERT_TRUE(rows[1].measures->vibrato.has_value());
  EXPECT_NEAR(rows[1].measures->vibrato->hz, 6.0, 0.05);
}

}  // namespace
}  // namespace larkline
