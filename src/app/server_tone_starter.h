#pragma once
// The keyboard strip's reference tones on the sound server's tone output, started as a task:
// the first tone opens the output, and the window goes on meanwhile instead of waiting for the
// server (a stalled server fails the tone after the connection's timeout).
//
// Interface thread only.
//
//   ServerToneStarter tones(toneOutput, [&] { return state.outputDeviceId.peek(); });
//   tones.startTone(60, [&](std::optional<ToneVoice> voice, const std::string& error) { ... });
#include <QCoroTask>
#include <functional>
#include <string>

#include "core/lifetime/life_token.h"
#include "ui/graph/tone_starter.h"

namespace larkline {

class ToneOutput;

class ServerToneStarter final : public ToneStarter {
 public:
  // output must outlive the starter; outputDevice names where tones play ("default" or an id).
  ServerToneStarter(ToneOutput& output, std::function<std::string()> outputDevice)
      : output_(output), outputDevice_(std::move(outputDevice)) {}

  void startTone(int midi, Done done) override;
  void releaseTone(const ToneVoice& voice) override;

 private:
  QCoro::Task<> start(int midi, Done done);

  ToneOutput& output_;
  std::function<std::string()> outputDevice_;
  LifeToken life_;  // a start still waiting for the server reports nothing once the starter is gone
};

}  // namespace larkline
