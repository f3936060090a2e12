/*
 * Caches whether system audio can be captured: available() returns the cached answer and starts
 * read(), which replaces it when the reading ends.
 */
#include "platform/system_audio_check.h"

#include <optional>
#include <string>
#include <utility>

#include "control/log/log.h"
#include "platform/audio_error.h"
#include "platform/pulse_devices.h"

namespace larkline {

SystemAudioCheck::SystemAudioCheck(std::shared_ptr<PulseConnection> pulse) : pulse_(std::move(pulse)) {
  read();
}

bool SystemAudioCheck::available() {
  // Copied first, since read() starts running at once and may change available_ before it returns.
  const bool answer = available_;
  if (!reading_) read();
  return answer;
}

QCoro::Task<> SystemAudioCheck::read() {
  const auto life = life_.watch();
  reading_ = true;
  std::optional<bool> answer;
  std::string failure;
  try {
    auto checking = canCaptureSystemAudioAsync(pulse_);
    answer = co_await std::move(checking);
  } catch (const AudioError& e) {
    failure = e.what();
  }
  // The object may be gone after the await, so no member is touched before this test.
  if (!life.alive()) co_return;
  reading_ = false;
  available_ = answer.value_or(false);
  if (!answer) logWarning("system audio check failed", failure);
}

}  // namespace larkline
