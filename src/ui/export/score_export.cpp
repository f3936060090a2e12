/*
 * Saves a take's score as CSV at the path chosen in the host's dialog, and reports a missing
 * score, a cancelled dialog or the saved path as a SaveResult.
 */
#include "ui/export/score_export.h"

#include "core/text/ui_text.h"

namespace larkline {

namespace {
// Built outside the coroutine: GCC 12 cannot take braced lists of literals in a coroutine.
std::vector<FileFilter> csvFilters() { return {FileFilter{"CSV", {"csv"}}}; }
}  // namespace

// host and state are held by reference and must outlive the task; score is shared, so the task
// keeps it alive itself.
QCoro::Task<SaveResult> exportScoreCsv(HostServices& host, const AppState& state,
                                       std::shared_ptr<const TakeScore> score, std::string proposedName) {
  if (!score) co_return SaveResult{false, std::string(lookupText(state.lang().peek(), "guide.no_score"))};
  const std::string text = buildScoreCsv(*score);
  const std::optional<std::string> path = co_await host.saveFileDialog(std::move(proposedName), csvFilters());
  if (!path)
    co_return SaveResult{false, std::string(lookupText(state.lang().peek(), "status.save_canceled"))};
  co_await host.writeFile(*path, std::vector<std::uint8_t>(text.begin(), text.end()));
  co_return SaveResult{true, savedText(state.lang().peek(), *path)};
}

}  // namespace larkline
