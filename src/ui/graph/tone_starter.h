#pragma once
// The port through which the keyboard strip sounds reference tones. Starting may complete
// later than the request (opening an output takes time); the graph decides at completion
// whether the tone is still wanted and releases it at once when not.
//
// Interface thread only: done runs on the interface thread, exactly once, possibly inside
// startTone.
//
//   tones.startTone(60, [&](std::optional<ToneVoice> voice, const std::string& error) {
//     if (voice) held = *voice; else log("startTone: " + error);
//   });
//   tones.releaseTone(held);
#include <functional>
#include <optional>
#include <string>

#include "core/audio/tone_voice.h"

namespace larkline {

class ToneStarter {
 public:
  // voice is none when the tone could not start; error then says why.
  using Done = std::function<void(std::optional<ToneVoice> voice, const std::string& error)>;

  virtual ~ToneStarter() = default;
  // Starts the tone of a whole MIDI note at the default level.
  virtual void startTone(int midi, Done done) = 0;
  // Releases a started tone; never fails.
  virtual void releaseTone(const ToneVoice& voice) = 0;
};

// A ToneStarter over two functions that start a tone at once (throwing std::exception on
// failure) and release one, e.g. the sound server's tone output.
class CallbackToneStarter final : public ToneStarter {
 public:
  CallbackToneStarter(std::function<ToneVoice(int midi)> start, std::function<void(const ToneVoice&)> release)
      : start_(std::move(start)), release_(std::move(release)) {}

  void startTone(int midi, Done done) override;
  void releaseTone(const ToneVoice& voice) override { release_(voice); }

 private:
  std::function<ToneVoice(int)> start_;
  std::function<void(const ToneVoice&)> release_;
};

}  // namespace larkline
