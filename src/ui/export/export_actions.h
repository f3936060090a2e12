#pragma once
// The export actions behind the WAV, MIDI, CSV and Notes CSV buttons: each reads the
// recording, the history or the take once, proposes "lrk_" + the milliseconds of the press, saves through the
// host's dialog and write, and ends with a SaveResult worded in the language of that moment.
// Nothing to save or a cancelled dialog is a SaveResult; a failing dialog or write is thrown.
//
// Interface thread only. Several exports may run at once; the state, recorder and host must
// outlive every action that runs.
//
//   ExportActions exports({.state = state, .recorder = recorder, .host = host});
//   const SaveResult result = co_await exports.exportMidi();   // "Saved: /x/lrk_1.mid (12 notes)"
#include <QCoroTask>
#include <cstdint>
#include <functional>
#include <string>

#include "control/monitor/recording_port.h"
#include "core/export/save_result.h"
#include "core/state/app_state.h"
#include "core/timeline/take_store.h"
#include "host/host_services.h"

namespace larkline {

struct ExportSources {
  const AppState& state;
  const RecordingPort& recorder;
  HostServices& host;
  // The whole latest take, for the MIDI and Notes CSV exports; without one (or while it is
  // empty) they read the history.
  const TakeStore* take = nullptr;
  // Wall-clock milliseconds since 1970 (UTC); the system clock unless a test sets it.
  std::function<std::int64_t()> nowMs = {};
};

class ExportActions {
 public:
  explicit ExportActions(ExportSources sources);

  QCoro::Task<SaveResult> exportWav();
  QCoro::Task<SaveResult> exportMidi();
  QCoro::Task<SaveResult> exportCsv();
  // One row per note with its measures, as `larkline analyze --notes` writes them.
  QCoro::Task<SaveResult> exportNotes();

  // "lrk_" + milliseconds + extension (".wav").
  std::string proposedName(std::string_view extension) const;

 private:
  QCoro::Task<std::optional<std::string>> saveFile(std::string name, std::vector<std::uint8_t> bytes,
                                                   std::vector<FileFilter> filters);
  Language language() const { return sources_.state.lang().peek(); }
  // The frames whose notes are exported and the level beside them (empty for the history).
  struct NoteSource {
    std::vector<PitchFrame> frames;
    NoteSignal level;
    bool cut = false;  // the take was longer than the store keeps
  };
  NoteSource noteSource() const;
  // "Saved: <path> (12 notes)", and that only the take's first hour is in it when it was cut.
  std::string savedNotesText(std::string_view path, std::size_t notes, bool cut) const;

  ExportSources sources_;
};

}  // namespace larkline
