/*
 * Walks the notes in time order, moving a start back to the rise of the note's own partials or by
 * a fixed lag, and trims the previous note to match.
 */
#include "core/notes/legato_onset.h"

#include <algorithm>
#include <cstddef>

#include "core/notes/band_onset.h"

namespace larkline {

void correctLegatoOnsets(std::vector<NoteSegment>& notes, const NoteSignal& signal,
                         const LegatoOnsetOptions& options) {
  for (std::size_t i = 1; i < notes.size(); ++i) {
    NoteSegment& previous = notes[i - 1];
    NoteSegment& note = notes[i];
    const double gap = note.startTime - previous.endTime;
    const bool legato = gap <= options.maxGapSeconds;
    if (!legato && (gap > options.maxBandGapSeconds || note.pitchMidi == previous.pitchMidi)) continue;
    const double earliest = previous.startTime + options.minPreviousSeconds;
    // After a longer gap the start itself is the fallback, so without a band onset the note is
    // skipped below.
    double wanted = legato ? note.startTime - options.lagSeconds : note.startTime;
    if (const auto onset =
            bandOnset(signal.samples, signal.startTime, signal.sampleRate, previous.pitchHz, note.pitchHz,
                      std::max(earliest, note.startTime - options.searchSeconds), note.startTime)) {
      wanted = *onset;
    }
    // With the previous start at 0.97 s and this one at 1.00 s, earliest is 1.03 s and the note
    // stays put.
    const double start = std::max(wanted, earliest);
    if (start >= note.startTime) continue;
    note.duration += note.startTime - start;
    note.startTime = start;
    // An end already before the new start is kept, so a gap is not filled.
    previous.endTime = std::min(previous.endTime, start);
    previous.duration = previous.endTime - previous.startTime;
  }
}

}  // namespace larkline
