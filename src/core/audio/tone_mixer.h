#pragma once
// Reference tones: any number of additive voices (sine partials x envelope -> RBJ low-pass),
// mixed into one mono output. Voices come from a pool allocated at construction; start and
// release commands travel from the UI thread to the audio thread through a lock-free queue.
//
// Threading:
//   UI thread:    startTone(), releaseTone(), flushCommands()  (one producer thread only)
//   audio thread: render(), activeVoices()    (one consumer thread only; never allocates,
//                                              locks or throws)
//   any thread:   sampleRate(), droppedStarts()
//
// Usage:
//   ToneMixer mixer(48000.0);
//   const ToneVoice v = mixer.startTone(69.0);   // UI thread: A4 starts at the next block
//   mixer.render(block);                         // audio thread: writes the mix into block
//   mixer.releaseTone(v);                        // UI thread: 120 ms release, ends at 140 ms
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/audio/biquad.h"
#include "core/audio/spsc_queue.h"
#include "core/audio/tone_design.h"
#include "core/audio/tone_envelope.h"
#include "core/audio/tone_voice.h"

namespace larkline {

struct ToneCommand {
  enum class Kind : std::uint8_t { Start, Release };
  Kind kind = Kind::Start;
  std::uint64_t voiceId = 0;
  double midi = 0.0;
  double peak = 0.0;
};

class ToneMixer {
 public:
  // sampleRate in Hz of the output; voiceCapacity voices can sound at once (> 0).
  explicit ToneMixer(double sampleRate, std::size_t voiceCapacity = 32, const ToneSettings& settings = {});
  ToneMixer(const ToneMixer&) = delete;
  ToneMixer& operator=(const ToneMixer&) = delete;

  // UI thread. The tone starts at the first sample of the next rendered block. peak defaults
  // to the settings' peak. Never fails: when the queue is full (the audio thread is not
  // running) the command waits on this side and is sent, in order, with the next command.
  ToneVoice startTone(double midi, std::optional<double> peak = std::nullopt);
  // UI thread. Starts the release at the next rendered block; unknown or ended voices are ignored.
  void releaseTone(const ToneVoice& voice);
  // UI thread. Sends commands that found the queue full; true when none is left waiting. Call
  // it again later (a timer) while it returns false.
  bool flushCommands();

  // Audio thread. Applies waiting commands, then overwrites out with the sum of all voices.
  void render(std::span<float> out) noexcept;
  // Audio thread. Voices sounding after the last render().
  std::size_t activeVoices() const noexcept;

  double sampleRate() const { return sampleRate_; }
  // Starts that found every voice busy and none released to take over.
  std::uint64_t droppedStarts() const { return droppedStarts_.load(std::memory_order_relaxed); }

 private:
  struct Partial {
    double cos = 1.0, sin = 0.0;  // current phasor
    double stepCos = 1.0, stepSin = 0.0;
    double gain = 0.0;
  };
  struct Voice {
    bool active = false;
    std::uint64_t id = 0;
    ToneEnvelope envelope;
    Biquad filter;
    std::array<Partial, kTonePartials.size()> partials{};
    std::size_t partialCount = 0;
  };

  void send(const ToneCommand& command);
  void apply(const ToneCommand& command) noexcept;
  void start(Voice& voice, const ToneCommand& command) noexcept;
  void renderVoice(Voice& voice, std::span<float> out) noexcept;

  double sampleRate_;
  ToneSettings settings_;
  std::vector<Voice> voices_;  // audio thread
  SpscQueue<ToneCommand, 256> commandsToAudio_;
  std::vector<ToneCommand> backlog_;  // UI thread: commands still waiting for room
  std::uint64_t nextId_ = 1;          // UI thread
  std::atomic<std::uint64_t> droppedStarts_{0};
};

}  // namespace larkline
