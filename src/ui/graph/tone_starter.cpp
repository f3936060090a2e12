/*
 * Starts a tone through the supplied function and reports the voice or the exception's text before
 * returning.
 */
#include "ui/graph/tone_starter.h"

#include <exception>

namespace larkline {

void CallbackToneStarter::startTone(int midi, Done done) {
  std::optional<ToneVoice> voice;
  std::string error;
  try {
    voice = start_(midi);
  } catch (const std::exception& e) {
    error = e.what();
  }
  done(voice, error);
}

}  // namespace larkline
