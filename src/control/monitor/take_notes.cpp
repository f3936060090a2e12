/*
 * Keeps the note rows in step with the take: one watch reads the cells that matter and passes
 * their values to a refresh that clears or remeasures the rows.
 */
#include "control/monitor/take_notes.h"

#include "core/notes/find_notes.h"

namespace larkline {

TakeNotes::TakeNotes(const AppState& state, const MonitorController& controller) : controller_(controller) {
  watch_ = watch([this, &state] {
    // The count itself is not used; reading it makes the watch run again when a late frame reaches
    // an ended take.
    controller_.takeEnded().get();
    const bool taking = state.running.get() || controller_.playing().get();
    const NoteSegmenter segmenter = state.noteSegmenter().get();
    untracked([&] { refresh(taking, segmenter); });
  });
}

void TakeNotes::refresh(bool taking, NoteSegmenter segmenter) {
  const TakeStore& take = controller_.take();
  if (taking || take.frames().empty()) {
    if (!notes_.peek()->empty()) notes_.set(makeSharedList<NoteReportRow>());
    return;
  }
  const NoteSignal level = take.levelSignal();
  const std::vector<NoteSegment> segments = findNotes(take.frames(), level, segmenter);
  notes_.set(makeSharedList(measureNotes(take.frames(), segments, {}, level)));
}

}  // namespace larkline
