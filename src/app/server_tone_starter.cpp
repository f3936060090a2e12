/*
 * Runs a tone start as a coroutine that hands either a voice or an error text to the callback.
 */
#include "app/server_tone_starter.h"

#include <exception>
#include <optional>

#include "platform/pulse_tone_output.h"

namespace larkline {

void ServerToneStarter::startTone(int midi, Done done) { start(midi, std::move(done)); }

void ServerToneStarter::releaseTone(const ToneVoice& voice) { output_.releaseTone(voice); }

QCoro::Task<> ServerToneStarter::start(int midi, Done done) {
  // Taken before the wait, because afterwards the starter, and life_ with it, may be gone.
  const auto life = life_.watch();
  std::optional<ToneVoice> voice;
  std::string error;
  try {
    auto starting = output_.startToneAsync(static_cast<double>(midi), outputDevice_());
    voice = co_await std::move(starting);
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (life.alive()) done(voice, error);
}

}  // namespace larkline
