#pragma once
// The "Score CSV" export: one row per guide note of the latest take's score, saved through
// the host's dialog and write. No score is a SaveResult saying so; a failing dialog or write
// is thrown, as with the other exports.
//
// Interface thread only; the state and host must outlive the task.
#include <QCoroTask>
#include <memory>
#include <string>

#include "core/export/save_result.h"
#include "core/guide/take_score.h"
#include "core/state/app_state.h"
#include "host/host_services.h"

namespace larkline {

QCoro::Task<SaveResult> exportScoreCsv(HostServices& host, const AppState& state,
                                       std::shared_ptr<const TakeScore> score, std::string proposedName);

}  // namespace larkline
