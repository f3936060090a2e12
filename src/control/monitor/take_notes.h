#pragma once
// The notes of the latest take with their measures, for the graph's note bars: found when a
// take ends (Stop, a lost input, the end of a replay) or the note detection setting changes,
// and none while a take runs.
//
// Interface thread only. The state and the controller must outlive it.
//
//   TakeNotes takeNotes(state, controller);
//   watch([&] { bars = takeNotes.notes().get(); });
#include "control/monitor/monitor_controller.h"
#include "core/notes/notes_report.h"
#include "core/state/app_state.h"
#include "core/state/cell.h"
#include "core/state/watch.h"

namespace larkline {

class TakeNotes {
 public:
  TakeNotes(const AppState& state, const MonitorController& controller);
  TakeNotes(const TakeNotes&) = delete;
  TakeNotes& operator=(const TakeNotes&) = delete;

  // In time order; empty while monitoring or a replay runs.
  const Cell<SharedList<NoteReportRow>>& notes() const { return notes_; }

 private:
  void refresh(bool taking, NoteSegmenter segmenter);

  const MonitorController& controller_;
  Cell<SharedList<NoteReportRow>> notes_{makeSharedList<NoteReportRow>()};
  Watch watch_;
};

}  // namespace larkline
