/*
 * Plays an array of mono float samples through a PulseAudio stream and reports how the sound
 * ended. prepare() checks and stores the samples, then play() opens the stream while its caller
 * waits, or playAsync() does so as a coroutine; after that the stream pulls its data through
 * onWrite(). Ends seen in the stream callbacks are stored in ended_ and passed by wake_ to
 * checkEnded(), which calls finish() on the UI thread, while stop() reaches finish() directly.
 * plays_ and life_ tell a suspended playAsync() whether its play, or the whole player, has gone
 * meanwhile.
 */
#include "platform/pulse_player.h"

#include <QObject>
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "control/log/log.h"
#include "control/wake/ui_wake.h"
#include "platform/audio_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_stream.h"

namespace larkline {

namespace {

// Enough buffered sound to ride out a busy system; stop() does not wait for it.
constexpr std::chrono::milliseconds kPlayerBuffer{200};

// An empty name stands for the server's default output; play() and move() both test for it.
std::string sinkFor(const std::string& sinkId) { return sinkId == "default" ? std::string() : sinkId; }

}  // namespace

Player::Player(std::shared_ptr<PulseConnection> pulse)
    : pulse_(std::move(pulse)), context_(std::make_unique<QObject>()) {
  wake_ = orAudioError([this] { return std::make_unique<UiWake>([this] { checkEnded(); }); });
}

// The stream's callbacks hold a raw pointer to this player, so the stream is closed under the lock
// before any member is destroyed.
Player::~Player() {
  onEnded_ = nullptr;
  auto l = pulse_->lock();
  closeStream(stream_);
  stream_ = nullptr;
}

// Fills the server's request, wrapping to repeatFrom_ as often as needed. With 5 samples,
// repeatFrom_ 2 and 8 samples wanted, it writes samples 0 to 4, then 2 to 4, and leaves readPos_
// at 2.
void Player::onWrite(pa_stream* s, std::size_t bytes, void* self) {
  auto* me = static_cast<Player*>(self);
  const std::size_t end = me->samples_.size();
  std::size_t wanted = bytes / sizeof(float);
  while (wanted > 0) {
    const std::size_t count = std::min(end - me->readPos_, wanted);
    if (count > 0) {
      // The stream copies the data, so the array can stay as it is.
      pa_stream_write(s, me->samples_.data() + me->readPos_, count * sizeof(float), nullptr, 0,
                      PA_SEEK_RELATIVE);
      me->readPos_ += count;
      wanted -= count;
    }
    // Without repetition repeatFrom_ equals end, so the loop leaves here even if the request is
    // not filled.
    if (me->readPos_ < end || me->repeatFrom_ >= end) break;
    me->readPos_ = me->repeatFrom_;
  }
  // A repeating sound has already been set back from end, so it never drains. The flag keeps later
  // write requests from asking for a second drain.
  if (me->readPos_ == end && !me->drainRequested_) {
    me->drainRequested_ = true;
    if (pa_operation* op = pa_stream_drain(s, &Player::onDrained, me)) pa_operation_unref(op);
  }
}

void Player::onDrained(pa_stream*, int success, void* self) {
  auto* me = static_cast<Player*>(self);
  int expected = 0;
  // Only the first end is kept: the exchange fails once ended_ is no longer 0. Finished is stored
  // as 1 and Failed as 3.
  me->ended_.compare_exchange_strong(expected,
                                     1 + static_cast<int>(success ? PlayEnd::Finished : PlayEnd::Failed));
  me->wake_->notify();
}

void Player::onState(pa_stream* s, void* self) {
  auto* me = static_cast<Player*>(self);
  const auto state = pa_stream_get_state(s);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    int expected = 0;
    me->ended_.compare_exchange_strong(expected, 1 + static_cast<int>(PlayEnd::Failed));
    me->wake_->notify();
  }
  me->pulse_->signal();
}

PlaybackStreamSetup Player::prepare(std::vector<float> samples, double sampleRate,
                                    std::optional<std::size_t> repeatFrom) {
  if (samples.empty()) throw AudioError("nothing to play");
  // Written as a negated range so that NaN, which fails every comparison, is rejected too.
  if (!(sampleRate >= 1.0 && sampleRate <= PA_RATE_MAX)) throw AudioError("unsupported sample rate");
  if (repeatFrom && *repeatFrom >= samples.size()) throw AudioError("nothing to repeat");
  // Comes after the checks, so bad arguments leave the current sound playing, and before samples_
  // is replaced, because the old stream still reads that array.
  stop();
  samples_ = std::move(samples);
  repeatFrom_ = repeatFrom.value_or(samples_.size());
  readPos_ = 0;
  drainRequested_ = false;
  ended_.store(0);
  PlaybackStreamSetup setup;
  setup.name = "Larkline playback";
  setup.sampleSpec = {PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate), 1};
  setup.attr.tlength = bytesFor(kPlayerBuffer, setup.sampleSpec);
  setup.flags = timed_
                    ? static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE)
                    : PA_STREAM_ADJUST_LATENCY;
  setup.onState = &Player::onState;
  setup.onWrite = &Player::onWrite;
  setup.userdata = this;
  return setup;
}

void Player::play(std::vector<float> samples, double sampleRate, std::function<void(PlayEnd)> onEnded) {
  const PlaybackStreamSetup setup = prepare(std::move(samples), sampleRate);
  ++plays_;
  const std::string sink = sinkFor(sinkId_);
  auto l = pulse_->lock();
  try {
    stream_ = openPlaybackStream(*pulse_, l, setup, sink);
  } catch (const AudioError&) {
    // An empty name means the default output itself failed, so there is nothing left to fall back
    // to.
    if (sink.empty()) throw;
    ended_.store(0);  // the failed stream's end is not this play's
    stream_ = openPlaybackStream(*pulse_, l, setup, std::string());  // the chosen device failed
  }
  onEnded_ = std::move(onEnded);
}

QCoro::Task<> Player::playAsync(std::vector<float> samples, double sampleRate,
                                std::function<void(PlayEnd)> onEnded, std::optional<std::size_t> repeatFrom) {
  const PlaybackStreamSetup setup = prepare(std::move(samples), sampleRate, repeatFrom);
  const auto life = life_.watch();
  const auto pulse = pulse_;  // kept while the task waits
  const std::uint64_t play = ++plays_;
  // Set before the first wait, so that a stop() meanwhile reports Stopped.
  onEnded_ = std::move(onEnded);
  starting_ = true;
  // life is tested first, since plays_ must not be read once the player is destroyed.
  const auto replaced = [this, life, play] { return !life.alive() || plays_ != play; };
  std::exception_ptr failure;
  std::string chosen = sinkId_;
  try {
    auto connecting = pulse->connectAsync();
    co_await std::move(connecting);
    if (replaced()) co_return;
    // Read again because setSinkId() only stores the choice while starting_ is set.
    chosen = sinkId_;
    // A failed try's end is not this play's.
    auto starting = startPlaybackStreamAsync(*pulse, setup, sinkFor(chosen), stream_, replaced,
                                             [this] { ended_.store(0); });
    const std::optional<std::string> target = co_await std::move(starting);
    if (replaced()) co_return;
    if (!target) throw AudioError("PulseAudio: the output was closed");
  } catch (const AudioError&) {
    failure = std::current_exception();
  }
  // Needed for the failure path as well: the exception may arrive after the player is gone or
  // another play has begun.
  if (replaced()) co_return;  // what it left is the next play's
  starting_ = false;
  if (failure) {
    onEnded_ = nullptr;  // nothing played, so nothing ends
    std::rethrow_exception(failure);
  }
  // checkEnded() ignored wakes while starting_ was set, so without this call such an end would go
  // unreported.
  checkEnded();                               // an end that came while it started
  if (sinkId_ != chosen) setSinkId(sinkId_);  // the choice changed while it started
}

void Player::checkEnded() {
  if (starting_) return;  // the ends of tries that failed; the task reports its own outcome
  const int ended = ended_.load();
  // ended_ keeps its value until the next prepare(), so the stream_ test stops a late wake from
  // finishing twice. A stored 3 gives 2, PlayEnd::Failed.
  if (ended != 0 && stream_ != nullptr) finish(static_cast<PlayEnd>(ended - 1));
}

void Player::finish(PlayEnd end) {
  // Makes replaced() true in a playAsync() that is still waiting.
  ++plays_;
  starting_ = false;
  {
    auto l = pulse_->lock();
    closeStream(stream_);
    stream_ = nullptr;
  }
  // Taken out of the member before it is queued, so a second stop() has nothing to report.
  auto onEnded = std::move(onEnded_);
  onEnded_ = nullptr;
  if (onEnded) {
    // Never inside the caller's own call (stop() from play(), say): the end arrives as an event.
    QMetaObject::invokeMethod(
        context_.get(), [onEnded = std::move(onEnded), end] { onEnded(end); }, Qt::QueuedConnection);
  }
}

void Player::stop() {
  // While a playAsync() is connecting, stream_ is still null, so starting_ has to count as
  // playing.
  if (stream_ != nullptr || starting_) finish(PlayEnd::Stopped);
}

void Player::dispose() { stop(); }

void Player::setSinkId(std::string id) {
  sinkId_ = std::move(id);
  if (stream_ == nullptr || starting_) return;  // a starting play moves itself once it runs
  move(sinkId_);
}

QCoro::Task<> Player::move(std::string sinkId) {
  const auto life = life_.watch();
  const auto pulse = pulse_;  // kept while the task waits
  std::string target = sinkFor(sinkId);
  std::optional<std::string> failure;
  try {
    if (target.empty()) {
      auto reading = pulse->serverInfoAsync();
      const PulseServerInfo info = co_await std::move(reading);
      target = info.defaultSink;
    }
    // The wait above may have outlasted the player or its stream; life is again tested before any
    // member.
    if (!life.alive() || stream_ == nullptr) co_return;
    std::uint32_t index = PA_INVALID_INDEX;
    {
      auto l = pulse->lock();
      index = pa_stream_get_index(stream_);
    }
    auto moving = pulse->moveSinkInputAsync(index, target);
    failure = co_await std::move(moving);
    // From the second wait on only locals are used, so no further life check is needed.
    if (failure) *failure += " (" + target + ")";
  } catch (const AudioError& e) {
    failure = e.what();
  }
  if (failure) logWarning("setSinkId failed", *failure);
}

std::string Player::playingSinkName() const {
  if (stream_ == nullptr) return {};
  auto l = pulse_->lock();
  const char* name = pa_stream_get_device_name(stream_);
  // The name is copied into the returned string while the lock is still held.
  return name != nullptr ? name : "";
}

std::uint32_t Player::streamIndex() const {
  if (stream_ == nullptr) return PA_INVALID_INDEX;
  auto l = pulse_->lock();
  return pa_stream_get_index(stream_);
}

std::optional<TimingSnapshot> Player::timingSnapshot() const {
  if (stream_ == nullptr || !timed_) return std::nullopt;
  auto l = pulse_->lock();
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) return std::nullopt;
  const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
  // Before the stream plays its time stands still.
  const bool playing = timing != nullptr && timing->playing != 0;
  const auto snapshot = playing ? timingSnapshotOf(stream_) : std::nullopt;
  // Asked for after the snapshot was taken, so the answer serves a later call. The unref drops
  // only this reference; the request itself goes on.
  if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
  return snapshot;
}

}  // namespace larkline
