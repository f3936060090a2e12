/*
 * Draws a take's notes as thin bars coloured by their deviation, and finds and describes the note
 * at a given time for the hover readout. noteBarPitch sets the height for the bar and for the
 * readout's dot, so the two agree. Drawing and lookup both search by offset, which needs notes in
 * time order with offsets that do not decrease.
 */
#include "ui/graph/note_bars.h"

#include <algorithm>
#include <cmath>

#include "core/format/fixed_decimal.h"
#include "core/graph/graph_rules.h"
#include "core/notation/note_naming.h"
#include "core/text/ui_text.h"
#include "ui/graph/graph_theme.h"

namespace larkline {

namespace {

namespace theme = graph_theme;

constexpr double kBarWidth = 3;
constexpr float kBarOpacity = 0.85F;
constexpr double kCloseCents = 10;
constexpr double kNearCents = 25;

// Zero gets a plus too; a minus is left to appendFixed.
void appendSigned(std::string& out, double value, int decimals) {
  if (value >= 0) out += '+';
  appendFixed(out, value, decimals);
}

void appendMeasureLabel(std::string& out, Language language, std::string_view key) {
  out += " \u00b7 ";
  out += lookupText(language, key);
  out += ' ';
}

}  // namespace

// A measured note sits at its measured pitch: note 60 at -30 cents gives 59.7. Without measures
// the note's own number is used.
double noteBarPitch(const NoteReportRow& note) {
  if (!note.measures) return note.midi;
  return note.measures->midi + note.measures->cents / 100.0;
}

// Sharp and flat count alike and the limits are inclusive: -10 is close, 10.1 and 25 are near,
// 25.1 is far. A note without measures gets a neutral grey.
QColor noteBarColor(const NoteReportRow& note) {
  if (!note.measures) return theme::kGridStrong;
  const double off = std::fabs(note.measures->cents);
  if (off <= kCloseCents) return theme::kNoteClose;
  if (off <= kNearCents) return theme::kNoteNear;
  return theme::kNoteFar;
}

void drawNoteBars(GraphPainter& painter, const GraphGeometry& g, std::span<const NoteReportRow> notes) {
  const double left = g.leftTime();
  // Notes end in time order too, so the first one still on screen is found by its offset.
  const auto first = std::lower_bound(notes.begin(), notes.end(), left,
                                      [](const NoteReportRow& note, double t) { return note.offset < t; });
  for (auto it = first; it != notes.end() && it->onset <= g.anchorTime; ++it) {
    const double pitch = noteBarPitch(*it);
    if (!g.containsPitch(pitch)) continue;
    const double y = g.pitchToY(pitch);
    const double x1 = std::max(g.timeToX(it->onset), kKeyboardWidth);
    const double x2 = std::min(g.timeToX(it->offset), g.width);
    // Nothing is left after cutting to the plot, as for a note that ends exactly at the left edge.
    if (x2 <= x1) continue;
    // A filled rectangle, not a stroked line: a hundred of them cost the picture little.
    QColor color = noteBarColor(*it);
    color.setAlphaF(kBarOpacity);
    painter.fillRect({x1, y - kBarWidth / 2, x2 - x1, kBarWidth}, color);
  }
}

// Both ends are inclusive and the earlier note wins a shared boundary: with notes from 1 to 2 and
// 2 to 3, time 2 gives the first.
std::optional<std::size_t> noteAt(std::span<const NoteReportRow> notes, double time) {
  const auto it = std::lower_bound(notes.begin(), notes.end(), time,
                                   [](const NoteReportRow& note, double t) { return note.offset < t; });
  // The search gives the first note not yet over, which may still lie ahead: in a gap at 2.5
  // before a note starting at 3 there is no note.
  if (it == notes.end() || it->onset > time) return std::nullopt;
  return static_cast<std::size_t>(it - notes.begin());
}

// Starts with the name and signed cents and appends only the measures that are present, so the
// text's width varies and drawReadout has to measure it.
std::string noteHoverText(const NoteReportRow& note, NamingSystem naming, Language language) {
  if (!note.measures) return midiName(note.midi, naming, language);
  const NoteMeasures& m = *note.measures;
  std::string text = midiName(m.midi, naming, language);
  text += ' ';
  appendSigned(text, m.cents, 0);
  text += "\u00a2";
  // Scoop has no optional of its own here; a duration of zero means there is none to show.
  if (m.scoopMs > 0) {
    appendMeasureLabel(text, language, "note.scoop");
    appendSigned(text, m.scoopCents, 0);
    text += "\u00a2 ";
    appendFixed(text, m.scoopMs, 0);
    text += "ms";
  }
  if (m.vibrato) {
    appendMeasureLabel(text, language, "note.vibrato");
    appendFixed(text, m.vibrato->hz, 1);
    text += "Hz \u00b1";
    appendFixed(text, m.vibrato->cents, 0);
    text += "\u00a2";
  }
  // Drift carries a sign because its direction matters; the spread below is a plain size.
  if (m.driftCentsPerS) {
    appendMeasureLabel(text, language, "note.drift");
    appendSigned(text, *m.driftCentsPerS, 1);
    text += "\u00a2/s";
  }
  if (m.stabilityCents) {
    appendMeasureLabel(text, language, "note.spread");
    appendFixed(text, *m.stabilityCents, 1);
    text += "\u00a2";
  }
  return text;
}

}  // namespace larkline
