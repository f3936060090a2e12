/*
 * Turns the recording, the pitch history or the latest take into WAV, MIDI or CSV bytes and saves
 * them through the host. Each export reads its data, fixes the proposed name and builds the bytes
 * before its first co_await, so what happens while the dialog is open does not change the file.
 * exportMidi() and exportNotes() share noteSource() and savedNotesText(), while exportCsv() reads
 * the history even when there is a take.
 */
#include "ui/export/export_actions.h"

#include <chrono>

#include "core/export/csv_file.h"
#include "core/export/midi_file.h"
#include "core/export/note_segmentation.h"
#include "core/export/wav_file.h"
#include "core/notes/find_notes.h"
#include "core/notes/notes_report.h"
#include "core/signal/signal_contract.h"
#include "core/text/ui_text.h"

namespace larkline {

namespace {

std::int64_t systemNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Built outside the coroutines: GCC 12 cannot take braced lists of literals in a coroutine.
std::vector<FileFilter> wavFilters() { return {FileFilter{"WAV", {"wav"}}}; }
std::vector<FileFilter> midiFilters() { return {FileFilter{"MIDI", {"mid", "midi"}}}; }
std::vector<FileFilter> csvFilters() { return {FileFilter{"CSV", {"csv"}}}; }
}  // namespace

ExportActions::ExportActions(ExportSources sources) : sources_(std::move(sources)) {
  // Calling an empty std::function throws, so the default is filled in here and proposedName() can
  // call nowMs without a test.
  if (!sources_.nowMs) sources_.nowMs = systemNowMs;
}

std::string ExportActions::proposedName(std::string_view extension) const {
  return "lrk_" + std::to_string(sources_.nowMs()) + std::string(extension);
}

// Returns the chosen path only after the write has finished, or nullopt with nothing written when
// the dialog gave no path. Exceptions from the host pass through to the caller. The arguments are
// taken by value so that they live in the coroutine while the dialog is open.
QCoro::Task<std::optional<std::string>> ExportActions::saveFile(std::string name,
                                                                std::vector<std::uint8_t> bytes,
                                                                std::vector<FileFilter> filters) {
  std::optional<std::string> path =
      co_await sources_.host.saveFileDialog(std::move(name), std::move(filters));
  if (!path) co_return std::nullopt;
  co_await sources_.host.writeFile(*path, std::move(bytes));
  co_return path;
}

QCoro::Task<SaveResult> ExportActions::exportWav() {
  const std::vector<float> samples = sources_.recorder.getSamples();
  if (samples.empty())
    co_return SaveResult{false, std::string(lookupText(language(), "status.no_recording"))};
  std::string name = proposedName(".wav");
  const auto path = co_await saveFile(
      std::move(name), buildWav(samples, static_cast<std::uint32_t>(kSampleRate)), wavFilters());
  if (!path) co_return SaveResult{false, std::string(lookupText(language(), "status.save_canceled"))};
  co_return SaveResult{true, savedText(language(), *path)};
}

// Prefers a take that has frames. Otherwise it copies the history, with an empty level and cut
// false, so the result can still have no frames and callers must test for that.
ExportActions::NoteSource ExportActions::noteSource() const {
  const TakeStore* take = sources_.take;
  if (take != nullptr && !take->frames().empty()) {
    return {.frames = std::vector<PitchFrame>(take->frames().begin(), take->frames().end()),
            .level = take->levelSignal(),
            .cut = take->truncated()};
  }
  const SharedList<PitchFrame> frames = sources_.state.frames.peek();
  return {.frames = *frames, .level = {}, .cut = false};
}

// With 12 notes and cut set, the text is the saved message counting 12, then a dash and the
// status.take_cut words; without cut it ends after the message.
std::string ExportActions::savedNotesText(std::string_view path, std::size_t notes, bool cut) const {
  std::string text = savedMidiText(language(), path, static_cast<int>(notes));
  if (cut) {
    text += " \u2014 ";
    text += lookupText(language(), "status.take_cut");
  }
  return text;
}

QCoro::Task<SaveResult> ExportActions::exportMidi() {
  const NoteSource source = noteSource();
  if (source.frames.empty())
    co_return SaveResult{false, std::string(lookupText(language(), "status.no_history"))};
  std::string name = proposedName(".mid");
  // Only missing frames end the export early. If findNotes() returns no notes, the dialog still
  // opens and the message counts 0.
  const std::vector<NoteSegment> notes =
      findNotes(source.frames, source.level, sources_.state.noteSegmenter().peek());
  const auto path = co_await saveFile(std::move(name), buildMidiFile(notes), midiFilters());
  if (!path) co_return SaveResult{false, std::string(lookupText(language(), "status.save_canceled"))};
  co_return SaveResult{true, savedNotesText(*path, notes.size(), source.cut)};
}

QCoro::Task<SaveResult> ExportActions::exportNotes() {
  const NoteSource source = noteSource();
  if (source.frames.empty())
    co_return SaveResult{false, std::string(lookupText(language(), "status.no_history"))};
  std::string name = proposedName(".csv");
  // The same call as in exportMidi(), so both exports split the same source into the same notes as
  // long as the segmenter setting is unchanged.
  const std::vector<NoteSegment> notes =
      findNotes(source.frames, source.level, sources_.state.noteSegmenter().peek());
  const std::vector<NoteReportRow> rows = measureNotes(source.frames, notes, {}, source.level);
  const std::string text = buildNotesCsv(rows);
  const auto path =
      co_await saveFile(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()), csvFilters());
  if (!path) co_return SaveResult{false, std::string(lookupText(language(), "status.save_canceled"))};
  // Counts the rows written to the file rather than the notes found.
  co_return SaveResult{true, savedNotesText(*path, rows.size(), source.cut)};
}

// Writes the frames themselves, without looking for notes, so the message carries neither a count
// nor the notice about a cut take.
QCoro::Task<SaveResult> ExportActions::exportCsv() {
  const SharedList<PitchFrame> frames = sources_.state.frames.peek();
  if (frames->empty()) co_return SaveResult{false, std::string(lookupText(language(), "status.no_history"))};
  std::string name = proposedName(".csv");
  const std::string text = buildCsv(*frames);
  const auto path =
      co_await saveFile(std::move(name), std::vector<std::uint8_t>(text.begin(), text.end()), csvFilters());
  if (!path) co_return SaveResult{false, std::string(lookupText(language(), "status.save_canceled"))};
  co_return SaveResult{true, savedText(language(), *path)};
}

}  // namespace larkline
