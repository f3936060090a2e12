#include "control/guide/guide_player.h"

#include <algorithm>

namespace larkline {

namespace {

// The first beat of the bar higher, as metronomes do; each click a short blip.
constexpr int kDownbeatMidi = 96;
constexpr int kBeatMidi = 89;
constexpr double kClickSeconds = 0.05;
// How far ahead a loop is unrolled: one take rarely lasts an hour.
constexpr double kHorizonSeconds = 3600;
// Events this close are due now: a timer may wake a hair early (or round to the same instant),
// and waiting again for less than a millisecond would only spin.
constexpr double kDueToleranceSeconds = 0.001;

}  // namespace

GuidePlayer::GuidePlayer(GuidePlayerPorts ports) : ports_(ports) {
  onRunning_ = watch([this] {
    const bool running = ports_.state.running.get();
    untracked([&] { running ? play() : stop(); });
  });
  onGuide_ = watch([this] {
    if (!ports_.guide.guide().get()) untracked([this] { stop(); });
  });
}

GuidePlayer::~GuidePlayer() {
  onRunning_.reset();
  onGuide_.reset();
  stop();
}

void GuidePlayer::play() {
  stop();
  if (!ports_.guide.guide().peek()) {
    ports_.guide.setStartSeconds(0);
    return;
  }
  events_.clear();
  voices_.clear();
  const auto add = [this](double from, double to, int midi) {
    const std::size_t voice = voices_.size();
    voices_.emplace_back();
    events_.push_back({.at = from, .midi = midi, .start = true, .voice = voice});
    events_.push_back({.at = to, .midi = midi, .start = false, .voice = voice});
  };
  const CountIn bar = untracked([this] { return ports_.guide.countIn(); });
  for (int beat = 0; beat < bar.beats; ++beat) {
    const double at = beat * bar.beatSeconds;
    add(at, at + kClickSeconds, beat == 0 ? kDownbeatMidi : kBeatMidi);
  }
  const double guideStart = bar.seconds();
  for (const GuideNote& note : untracked([this] { return ports_.guide.arranged(kHorizonSeconds); })) {
    add(guideStart + note.onset, guideStart + note.offset, note.midi);
  }
  // Releases before starts at the same moment, so a repeated pitch sounds again.
  std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
    return a.at < b.at || (a.at == b.at && !a.start && b.start);
  });
  ports_.guide.setStartSeconds(guideStart);
  startedAt_ = ports_.clock.now();
  next_ = 0;
  playing_.set(true);
  pump();
}

void GuidePlayer::stop() {
  timer_.cancel();
  for (std::optional<ToneVoice>& voice : voices_) {
    if (voice) ports_.tones.releaseTone(*voice);
    voice.reset();
  }
  events_.clear();
  next_ = 0;
  playing_.set(false);
}

void GuidePlayer::pump() {
  const double elapsed = ports_.clock.now() - startedAt_;
  for (; next_ < events_.size() && events_[next_].at <= elapsed + kDueToleranceSeconds; ++next_) {
    const Event& event = events_[next_];
    std::optional<ToneVoice>& voice = voices_[event.voice];
    if (event.start) {
      voice = ports_.tones.startTone(event.midi);
    } else if (voice) {
      ports_.tones.releaseTone(*voice);
      voice.reset();
    }
  }
  if (next_ >= events_.size()) {
    events_.clear();
    voices_.clear();
    playing_.set(false);
    return;
  }
  const double delayMs = std::max(0.0, (events_[next_].at - elapsed) * 1000.0);
  timer_ = ScopedTimer(ports_.timers, ports_.timers.startTimer(delayMs, [this] { pump(); }));
}

}  // namespace larkline
