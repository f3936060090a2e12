#pragma once
// Plays a mono sample array (the recording) on the chosen output and tells when it has ended.
//
// Threading: UI thread for every method; onEnded runs on the UI thread, never inside a call of
// this class. The audio thread only copies from the array, which the player owns and leaves
// untouched while the stream runs.
//
// Usage:
//   Player player(pulse);
//   player.setSinkId(state.outputDeviceId.get());      // on every change; moves a live stream
//   player.play(recorder.getSamples(), kSampleRateHz, [&](PlayEnd end) { replayDone(end); });
//   co_await player.playAsync(samples, kSampleRateHz, onEnded);  // the window: never waits
//   player.stop();                                     // onEnded(PlayEnd::Stopped) follows
#include <pulse/pulseaudio.h>

#include <QCoroTask>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/lifetime/life_token.h"
#include "platform/pulse_stream.h"

class QObject;

namespace larkline {

class PulseConnection;
class UiWake;

enum class PlayEnd {
  Finished,  // every sample was played
  Stopped,   // stop(), or a new play()
  Failed,    // the stream broke off (device or server gone)
};

class Player {
 public:
  explicit Player(std::shared_ptr<PulseConnection> pulse);
  ~Player();  // stops without calling onEnded
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // "default" (the server's default output) or a sink name. Starts moving a sounding stream
  // (the UI thread does not wait for the server); a failed move is written to stderr as
  // "setSinkId failed:" and the sound stays where it is. Otherwise it takes effect at the next
  // play().
  void setSinkId(std::string id);
  const std::string& sinkId() const { return sinkId_; }

  // Stops what plays (its onEnded gets Stopped), then plays samples (at least one) at
  // sampleRate Hz on the chosen output, or on the default output when the chosen one cannot be
  // opened. onEnded is called exactly once, on the UI thread, when the sound has been played
  // out, stopped or broken off. Throws AudioError when nothing can be played (no samples, no
  // server, no output).
  void play(std::vector<float> samples, double sampleRate, std::function<void(PlayEnd)> onEnded);
  // play() as a task that suspends instead of waiting for the server: completes once the sound
  // has started (onEnded follows as after play()), or once a stop() or another play() replaced
  // it while it started (onEnded got Stopped). Fails with AudioError naming the cause ("no
  // answer from the sound server" after the connection's timeout); onEnded is then never called.
  // With repeatFrom (a sample before the last), the sound goes on from there after its last
  // sample, again and again, until stopped.
  QCoro::Task<> playAsync(std::vector<float> samples, double sampleRate, std::function<void(PlayEnd)> onEnded,
                          std::optional<std::size_t> repeatFrom = std::nullopt);
  void stop();
  // Stops and gives the output back to the server; the next play() opens a new one.
  void dispose();

  // Keep the server's timing up to date for timingSnapshot(), from the next play() on.
  void requestTiming(bool on) { timed_ = on; }
  // The latest timing snapshot: when the first sample was (or will be) heard, in microseconds
  // of the server's clock, as the server told it then, and when it told it. Asks for a fresh
  // one at once, for the next call (asked together with the capture's, the two are answered
  // together: see core/latency/stream_offset.h). Empty unless timing was requested and the
  // stream is playing.
  std::optional<TimingSnapshot> timingSnapshot() const;

  bool isPlaying() const { return stream_ != nullptr; }
  std::string playingSinkName() const;  // empty when nothing plays
  std::uint32_t streamIndex() const;

 private:
  static void onWrite(pa_stream* s, std::size_t bytes, void* self);
  static void onState(pa_stream* s, void* self);
  static void onDrained(pa_stream* s, int success, void* self);
  // Checks the arguments, stops what plays and takes the samples; the stream's set-up.
  PlaybackStreamSetup prepare(std::vector<float> samples, double sampleRate,
                              std::optional<std::size_t> repeatFrom = std::nullopt);
  void finish(PlayEnd end);  // UI thread
  void checkEnded();         // UI thread, on wake
  QCoro::Task<> move(std::string sinkId);

  std::shared_ptr<PulseConnection> pulse_;
  std::unique_ptr<QObject> context_;  // receives the queued end calls; dies with the player
  std::unique_ptr<UiWake> wake_;
  std::string sinkId_ = "default";
  bool timed_ = false;
  pa_stream* stream_ = nullptr;
  std::vector<float> samples_;   // read by the audio thread while stream_ runs
  std::size_t readPos_ = 0;      // audio thread
  std::size_t repeatFrom_ = 0;   // where the sound goes on after its end; samples_.size(): it ends
  bool drainRequested_ = false;  // audio thread
  std::atomic<int> ended_{0};    // 0: running; else 1 + PlayEnd
  std::function<void(PlayEnd)> onEnded_;
  bool starting_ = false;    // a playAsync() waits for its stream; its failed tries are not ends
  std::uint64_t plays_ = 0;  // counts plays and ends, so that a starting play sees it was replaced
  LifeToken life_;           // a move still waiting for the server ends quietly when the player goes
};

}  // namespace larkline
