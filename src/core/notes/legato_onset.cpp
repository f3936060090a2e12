#include "core/notes/legato_onset.h"

#include <algorithm>
#include <cstddef>

namespace larkline {

void correctLegatoOnsets(std::vector<NoteSegment>& notes, const LegatoOnsetOptions& options) {
  for (std::size_t i = 1; i < notes.size(); ++i) {
    NoteSegment& previous = notes[i - 1];
    NoteSegment& note = notes[i];
    if (note.startTime - previous.endTime > options.maxGapSeconds) continue;
    const double start =
        std::max(note.startTime - options.lagSeconds, previous.startTime + options.minPreviousSeconds);
    if (start >= note.startTime) continue;
    note.duration += note.startTime - start;
    note.startTime = start;
    previous.endTime = std::min(previous.endTime, start);
    previous.duration = previous.endTime - previous.startTime;
  }
}

}  // namespace larkline
