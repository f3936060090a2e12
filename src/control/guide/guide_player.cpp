#include "control/guide/guide_player.h"

#include <algorithm>
#include <cmath>

#include "core/guide/count_in_clicks.h"

namespace larkline {

namespace {

// How far ahead a loop is unrolled: one take rarely lasts an hour.
constexpr double kHorizonSeconds = 3600;
// Events this close are due now: a timer may wake a hair early (or round to the same instant),
// and waiting again for less than a millisecond would only spin.
constexpr double kDueToleranceSeconds = 0.001;

}  // namespace

GuidePlayer::GuidePlayer(GuidePlayerPorts ports) : ports_(ports) {
  onRunning_ = watch([this] {
    const bool running = ports_.state.running.get();
    // Untracked, so that cells touched by play or stop do not become triggers of this watch.
    untracked([&] { running ? play() : stop(); });
  });
  onGuide_ = watch([this] {
    // Replacing the guide leaves the old one sounding from what was already laid out; only its
    // removal stops it.
    if (!ports_.guide.guide().get()) untracked([this] { stop(); });
  });
}

GuidePlayer::~GuidePlayer() {
  // The watches go first, so that neither can start anything while the player is being taken down.
  onRunning_.reset();
  onGuide_.reset();
  stop();
}

void GuidePlayer::play() {
  stop();
  const auto loaded = ports_.guide.guide().peek();
  if (!loaded) {
    ports_.guide.setStartSeconds(0);
    return;
  }
  if (!loaded->audio.empty()) {
    playAudio(loaded->audio, loaded->audioRate);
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
    add(at, at + kClickSeconds, beat == 0 ? kDownbeatClickMidi : kBeatClickMidi);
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

void GuidePlayer::playAudio(const std::vector<float>& audio, double rate) {
  const CountIn bar = untracked([this] { return ports_.guide.countIn(); });
  const GuideArrangement arrangement = untracked([this] { return ports_.guide.arrangement(); });
  const auto sampleAt = [&audio, rate](double seconds) {
    return std::min(audio.size(), static_cast<std::size_t>(std::max(0.0, std::round(seconds * rate))));
  };
  std::vector<float> sound = renderCountIn(bar, rate);
  const auto loaded = ports_.guide.guide().peek();
  const bool looped = arrangement.loop && !loopRangeRefusal(*arrangement.loop, guideSeconds(loaded->notes)) &&
                      sampleAt(arrangement.loop->end) > sampleAt(arrangement.loop->start);
  std::optional<std::size_t> repeatFrom;
  if (looped) {
    // One pass after the clicks, repeated by the output from the pass's first sample: every pass
    // starts exactly where the arranged notes do, however long the practice goes on.
    repeatFrom = sound.size();
    sound.insert(sound.end(), audio.begin() + static_cast<std::ptrdiff_t>(sampleAt(arrangement.loop->start)),
                 audio.begin() + static_cast<std::ptrdiff_t>(sampleAt(arrangement.loop->end)));
  } else {
    sound.insert(sound.end(), audio.begin(), audio.end());
  }
  ports_.guide.setStartSeconds(bar.seconds());
  startedAt_ = ports_.clock.now();
  playing_.set(true);
  if (ports_.audio == nullptr) return;
  sounding_ = true;
  startAudio({.samples = std::move(sound), .rate = rate, .repeatFrom = repeatFrom}, bar.seconds(), plays_);
}

QCoro::Task<> GuidePlayer::startAudio(GuideSound sound, double countInSeconds, unsigned play) {
  const auto life = life_.watch();
  const double asked = ports_.clock.now();
  // A repeated sound plays until stopped; otherwise the guide ends with its last sample.
  const std::optional<double> seconds =
      sound.repeatFrom ? std::nullopt : std::optional(static_cast<double>(sound.samples.size()) / sound.rate);
  auto starting = ports_.audio->start(std::move(sound.samples), sound.rate, sound.repeatFrom);
  const bool started = co_await std::move(starting);
  if (!life.alive() || play != plays_) co_return;
  if (!started) {
    sounding_ = false;
    playing_.set(false);
    co_return;
  }
  // The stream's start-up delays the clicks and the recording alike: guide time 0 moves with
  // them, as the tones' count-in moves with their output.
  const double startUp = ports_.clock.now() - asked;
  ports_.guide.setStartSeconds(countInSeconds + startUp);
  if (!seconds) co_return;
  timer_ = ScopedTimer(ports_.timers, ports_.timers.startTimer(*seconds * 1000.0, [this] {
    sounding_ = false;
    playing_.set(false);
  }));
}

void GuidePlayer::stop() {
  ++plays_;
  if (sounding_ && ports_.audio != nullptr) ports_.audio->stop();
  sounding_ = false;
  timer_.cancel();
  for (std::optional<ToneVoice>& voice : voices_) {
    if (voice) ports_.tones.releaseTone(*voice);
    voice.reset();
  }
  events_.clear();
  next_ = 0;
  playing_.set(false);
}

// Times are measured from startedAt_ and not summed from delays, so lateness does not build up:
// waking at 2.03 for an event at 2.0, it waits 470 ms for one at 2.5.
void GuidePlayer::pump() {
  const double elapsed = ports_.clock.now() - startedAt_;
  for (; next_ < events_.size() && events_[next_].at <= elapsed + kDueToleranceSeconds; ++next_) {
    const Event& event = events_[next_];
    std::optional<ToneVoice>& voice = voices_[event.voice];
    if (event.start) {
      // If no tone could start, the slot stays empty and the matching release is skipped.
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
