#pragma once
// What the monitor controller needs of the player: sounding the recording on the chosen
// output and saying when the sound has ended, and following the output-device choice.
//
// Interface thread only.
//
//   const PortResult played = co_await player.play(samples, kSampleRateHz);  // after the sound ends
//   player.setSinkId(state.outputDeviceId.peek());
#include <QCoroTask>
#include <string>
#include <vector>

#include "control/monitor/port_result.h"

namespace larkline {

class PlaybackPort {
 public:
  virtual ~PlaybackPort() = default;

  // Plays samples (at least one) at sampleRate Hz. Completes when the sound has ended or was
  // stopped; fails when nothing could be played or the sound broke off.
  virtual QCoro::Task<PortResult> play(std::vector<float> samples, double sampleRate) = 0;
  virtual void stop() = 0;
  // "default" or an output device id: moves a sounding stream at once, otherwise applies to
  // the next play. A failed move is the player's to report ("setSinkId failed:").
  virtual void setSinkId(std::string id) = 0;
};

}  // namespace larkline
