/*
 * Measures each segmented note against the pitch frames it spans, then turns the resulting rows
 * into CSV text or a summary. measureNotes cuts three inputs per note (its own frames, a short
 * lead-in and an optional onset from the signal) and leaves the measuring to measureNote. A note
 * without measures still gets its row and CSV line, but summarizeNotes leaves it out. Nothing is
 * kept between calls; the rows carry all the data from one step to the next.
 */
#include "core/notes/notes_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/format/fixed_decimal.h"
#include "core/notation/note_naming.h"
#include "core/notes/level_onset.h"

namespace larkline {

namespace {

// 64 ms: the detector voiced sung onsets up to about 50 ms late on synthetic sung notes.
constexpr std::ptrdiff_t kLeadInFrames = 4;

// The comma is written before the test, so a missing value leaves an empty field and the later
// columns stay aligned.
void appendOptional(std::string& out, const std::optional<double>& value, int decimals) {
  out += ',';
  if (value) appendFixed(out, *value, decimals);
}

}  // namespace

std::vector<NoteReportRow> measureNotes(std::span<const PitchFrame> frames,
                                        std::span<const NoteSegment> notes, const NoteMeasureOptions& options,
                                        std::optional<NoteSignal> signal) {
  std::vector<NoteReportRow> rows;
  rows.reserve(notes.size());
  const auto byTime = [](const PitchFrame& frame, double time) { return frame.timestamp < time; };
  // Minus infinity means no previous note, so it restricts neither the lead-in nor the onset
  // search of the first note.
  double previousEnd = -std::numeric_limits<double>::infinity();
  for (const NoteSegment& note : notes) {
    // The binary search relies on the frames being sorted by timestamp.
    const auto first = std::lower_bound(frames.begin(), frames.end(), note.startTime, byTime);
    // Up to kLeadInFrames frames before the note, after the previous one, may show where its
    // scoop began before the detector voiced it.
    auto leadIn = first;
    // The strict comparison leaves the previous note's last frame out. With frames at 0.968 and
    // 0.984 s, a note starting at 1.000 s and a previous end of 0.968 s, the lead-in is the single
    // frame at 0.984 s.
    while (leadIn != frames.begin() && first - leadIn < kLeadInFrames &&
           (leadIn - 1)->timestamp > previousEnd)
      --leadIn;
    std::optional<double> onset;
    if (signal) {
      // Starting no earlier than the previous note's end keeps that note's level out of the
      // search.
      const double from = std::max(previousEnd, note.startTime - options.glide.maxOnsetLeadSeconds);
      onset = levelOnset(*signal, from, note.startTime);
    }
    // Updated after the lead-in and onset search, which both need the end of the earlier note.
    previousEnd = note.endTime;
    auto last = first;
    while (last != frames.end() && last->timestamp <= note.endTime) ++last;
    NoteReportRow row{
        .onset = note.startTime, .offset = note.endTime, .midi = note.pitchMidi, .measures = {}};
    row.measures = measureNote(std::span<const PitchFrame>(first, last), options,
                               std::span<const PitchFrame>(leadIn, first), onset);
    // Taking the number from the measures keeps the midi and name columns consistent with the
    // cents beside them.
    if (row.measures) row.midi = row.measures->midi;
    rows.push_back(row);
  }
  return rows;
}

std::string buildNotesCsv(std::span<const NoteReportRow> rows) {
  std::string out =
      "onset_s,offset_s,midi,name,cents,scoop_cents,scoop_ms,drift_cents_per_s,vibrato_hz,vibrato_cents,"
      "vibrato_regularity,stability_cents\n";
  for (const NoteReportRow& row : rows) {
    appendFixed(out, row.onset, 3);
    out += ',';
    appendFixed(out, row.offset, 3);
    out +=
        ',' + std::to_string(row.midi) + ',' + noteName(row.midi, NamingSystem::English, Language::English);
    const std::optional<NoteMeasures>& m = row.measures;
    // Takes a pointer to member, so the three vibrato columns share one test for missing measures
    // or missing vibrato.
    const auto vibrato = [&](auto member) -> std::optional<double> {
      if (!m || !m->vibrato) return std::nullopt;
      return (*m->vibrato).*member;
    };
    appendOptional(out, m ? std::optional<double>(m->cents) : std::nullopt, 1);
    appendOptional(out, m ? std::optional<double>(m->scoopCents) : std::nullopt, 1);
    appendOptional(out, m ? std::optional<double>(m->scoopMs) : std::nullopt, 0);
    appendOptional(out, m ? m->driftCentsPerS : std::nullopt, 1);
    appendOptional(out, vibrato(&VibratoMeasure::hz), 2);
    appendOptional(out, vibrato(&VibratoMeasure::cents), 1);
    appendOptional(out, vibrato(&VibratoMeasure::regularity), 2);
    appendOptional(out, m ? m->stabilityCents : std::nullopt, 1);
    out += '\n';
  }
  return out;
}

NotesSummary summarizeNotes(std::span<const NoteReportRow> rows) {
  std::vector<double> deviations;
  for (const NoteReportRow& row : rows) {
    if (row.measures) deviations.push_back(std::fabs(row.measures->cents));
  }
  NotesSummary summary;
  summary.notes = deviations.size();
  // Returns the zero defaults before the divisions and the median indexing, which need at least
  // one value.
  if (deviations.empty()) return summary;
  const auto count = static_cast<double>(deviations.size());
  summary.shareWithin10 =
      static_cast<double>(std::ranges::count_if(deviations, [](double c) { return c <= 10; })) / count;
  summary.shareWithin25 =
      static_cast<double>(std::ranges::count_if(deviations, [](double c) { return c <= 25; })) / count;
  std::ranges::sort(deviations);
  // An even count averages the two middle values: 2, 5, 10 and 30 give half = 2 and a median of
  // 7.5.
  const std::size_t half = deviations.size() / 2;
  summary.medianAbsCents =
      deviations.size() % 2 == 1 ? deviations[half] : 0.5 * (deviations[half - 1] + deviations[half]);
  return summary;
}

std::string describeSummary(const NotesSummary& summary) {
  return std::to_string(summary.notes) + " notes, median |cents| " + formatFixed(summary.medianAbsCents, 1) +
         ", within 10 cents " + formatFixed(100.0 * summary.shareWithin10, 1) + "%, within 25 cents " +
         formatFixed(100.0 * summary.shareWithin25, 1) + "%";
}

}  // namespace larkline
