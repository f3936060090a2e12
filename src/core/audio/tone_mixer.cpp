/*
 * Plays tones by sending commands from the UI thread to a fixed pool of voices on the audio
 * thread. startTone() and releaseTone() go through send() into the backlog and on to the queue;
 * render() drains the queue, then adds each active voice to the block. The threads share only the
 * queue, the dropped-start counter and settings that stay constant. Within a voice, the partials
 * are summed, scaled by the envelope and then filtered.
 */
#include "core/audio/tone_mixer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace larkline {

ToneMixer::ToneMixer(double sampleRate, std::size_t voiceCapacity, const ToneSettings& settings)
    : sampleRate_(sampleRate), settings_(settings) {
  if (!(sampleRate > 0.0) || voiceCapacity == 0)
    throw std::invalid_argument("tone mixer: bad rate or capacity");
  voices_.resize(voiceCapacity);
  backlog_.reserve(16);
}

ToneVoice ToneMixer::startTone(double midi, std::optional<double> peak) {
  const ToneVoice voice{nextId_++, midi};
  send({ToneCommand::Kind::Start, voice.id, midi, peak.value_or(settings_.peak)});
  return voice;
}

void ToneMixer::releaseTone(const ToneVoice& voice) {
  // Ids from startTone() begin at 1, so 0 matches no started tone.
  if (voice.id == 0) return;
  send({ToneCommand::Kind::Release, voice.id, voice.midi, 0.0});
}

void ToneMixer::send(const ToneCommand& command) {
  // Appended even when the queue has room, so that a command cannot overtake those waiting. A
  // release arriving before its start would be ignored and the tone would keep sounding.
  backlog_.push_back(command);
  flushCommands();
}

bool ToneMixer::flushCommands() {
  std::size_t sent = 0;
  while (sent < backlog_.size() && commandsToAudio_.tryPush(backlog_[sent])) ++sent;
  backlog_.erase(backlog_.begin(), backlog_.begin() + static_cast<std::ptrdiff_t>(sent));
  return backlog_.empty();
}

void ToneMixer::render(std::span<float> out) noexcept {
  while (const auto command = commandsToAudio_.tryPop()) apply(*command);
  std::fill(out.begin(), out.end(), 0.0f);
  for (auto& voice : voices_) {
    if (voice.active) renderVoice(voice, out);
  }
}

std::size_t ToneMixer::activeVoices() const noexcept {
  return static_cast<std::size_t>(
      std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.active; }));
}

void ToneMixer::apply(const ToneCommand& command) noexcept {
  if (command.kind == ToneCommand::Kind::Release) {
    for (auto& voice : voices_) {
      // Ids are not reused with the slot, so a late release cannot silence the tone that took over
      // its voice.
      if (voice.active && voice.id == command.voiceId) voice.envelope.release();
    }
    return;
  }
  auto free = std::find_if(voices_.begin(), voices_.end(), [](const Voice& v) { return !v.active; });
  if (free == voices_.end()) {
    // Every voice is busy: take over the released voice closest to its end; held ones stay.
    Voice* oldest = nullptr;
    // Every voice is active here, so released() is no leftover of an ended tone. Of two released
    // voices at levels 0.05 and 0.12, the one at 0.05 is taken.
    for (auto& voice : voices_) {
      if (voice.envelope.released() &&
          (oldest == nullptr || voice.envelope.level() < oldest->envelope.level())) {
        oldest = &voice;
      }
    }
    if (oldest == nullptr) {
      droppedStarts_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    start(*oldest, command);
    return;
  }
  start(*free, command);
}

void ToneMixer::start(Voice& voice, const ToneCommand& command) noexcept {
  ToneSettings settings = settings_;
  // Changed in a copy, so later starts keep the default. The sustain follows: a peak of 0.1 holds
  // at 0.085.
  settings.peak = command.peak;
  const ToneDesign design = designTone(command.midi, sampleRate_, settings);
  voice.active = true;
  voice.id = command.voiceId;
  voice.envelope = ToneEnvelope(sampleRate_, settings);
  voice.filter = Biquad(rbjLowPass(design.cutoffHz, design.filterQ, sampleRate_));
  voice.partialCount = design.partialCount;
  for (std::size_t i = 0; i < design.partialCount; ++i) {
    const double w = 2.0 * std::numbers::pi * design.partialHz[i] / sampleRate_;
    // Each phasor starts at angle 0 and turns by w per sample, about 0.0576 radians for 440 Hz at
    // 48 kHz, which spares a sine call per sample.
    voice.partials[i] = Partial{1.0, 0.0, std::cos(w), std::sin(w), design.partialGain[i]};
  }
}

void ToneMixer::renderVoice(Voice& voice, std::span<float> out) noexcept {
  auto& partials = voice.partials;
  const std::size_t count = voice.partialCount;
  for (float& sample : out) {
    if (voice.envelope.finished()) {
      voice.active = false;
      return;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      Partial& p = partials[i];
      sum += p.gain * p.sin;  // sine partials start at phase 0
      // Held aside because the sine update below still needs the old cosine.
      const double c = p.cos * p.stepCos - p.sin * p.stepSin;
      p.sin = p.sin * p.stepCos + p.cos * p.stepSin;
      p.cos = c;
    }
    sample += voice.filter.process(static_cast<float>(sum * voice.envelope.next()));
  }
  // Keep the phasors on the unit circle; the rotation drifts by rounding otherwise.
  for (std::size_t i = 0; i < count; ++i) {
    Partial& p = partials[i];
    const double norm = 1.0 / std::sqrt(p.cos * p.cos + p.sin * p.sin);
    p.cos *= norm;
    p.sin *= norm;
  }
  // Frees a voice that ends exactly with the block; otherwise activeVoices() would count it and
  // the next block's starts would find it busy.
  if (voice.envelope.finished()) voice.active = false;
}

}  // namespace larkline
