#pragma once
// Whether the computer's own sound can be captured, as the server last said. The window asks
// each time it builds the settings panel; asking never waits: it answers what the last reading
// found and reads the server again in the background for the next time.
//
// Threading: UI thread only.
//
// Usage:
//   SystemAudioCheck systemAudio(pulse);   // the first reading starts here
//   if (systemAudio.available()) ...       // false until a reading succeeded
#include <QCoroTask>
#include <memory>

#include "core/lifetime/life_token.h"

namespace larkline {

class PulseConnection;

class SystemAudioCheck {
 public:
  explicit SystemAudioCheck(std::shared_ptr<PulseConnection> pulse);

  // The last reading's answer; false before the first and after one that failed (its cause
  // is logged). Starts a new reading unless one is under way.
  bool available();

 private:
  QCoro::Task<> read();

  std::shared_ptr<PulseConnection> pulse_;
  bool available_ = false;
  bool reading_ = false;
  LifeToken life_;  // a reading under way ends quietly when the check goes
};

}  // namespace larkline
