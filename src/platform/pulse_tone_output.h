#pragma once
// Reference tones on the sound server: one playback stream, opened at the first tone and kept,
// whose write callback renders the tone mixer on the audio thread.
//
// Threading: UI thread for every method. The audio thread only renders the mixer, which takes
// its start and release commands from a lock-free queue.
//
// Latency: the stream asks for a buffer of 20 ms refilled in 5 ms steps (the server may grant
// less; see bufferAttributes()). A started tone is rendered at the next refill and so reaches
// the output within about one buffer: bench_tone_latency measured 12 ms on average, 20 ms at
// worst, on a virtual output. A smaller buffer would be faster but underruns sooner on a busy
// machine. Once a whole buffer of silence has been written after the last voice ended, the
// stream is corked, so that an output with nothing to play costs no refills; the next tone
// drops that silence and uncorks it, and so starts sooner (bench_tone_latency: 2.4 ms on
// average, against 13 ms into a running stream; idle, 0.03 % of a core against 2.3 %).
//
// Usage:
//   ToneOutput tones(pulse);
//   const ToneVoice v = tones.startTone(69.0, state.outputDeviceId.get());   // may throw AudioError
//   tones.releaseTone(v);
#include <pulse/pulseaudio.h>

#include <QCoroTask>
#include <QFuture>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio/tone_mixer.h"
#include "core/audio/tone_voice.h"
#include "core/lifetime/life_token.h"

namespace larkline {

class PulseConnection;
struct PlaybackStreamSetup;

struct ToneOutputOptions {
  std::chrono::microseconds targetLatency{20000};  // the stream's buffer (tlength)
  std::chrono::microseconds refillStep{5000};      // the server asks for data in these steps (minreq)
  std::size_t voiceCapacity = 32;
  bool restWhenSilent = true;  // cork the stream while no tone sounds (off: benches compare)
};

class ToneOutput {
 public:
  explicit ToneOutput(std::shared_ptr<PulseConnection> pulse, ToneOutputOptions options = {});
  ~ToneOutput();
  ToneOutput(const ToneOutput&) = delete;
  ToneOutput& operator=(const ToneOutput&) = delete;

  // Opens the output at the first call (again after a server failure), routes it to
  // outputDeviceId ("default": the server's default output; a device that cannot be used leaves
  // the tones where they play), then starts the tone at the next rendered block. Throws
  // AudioError when no output can be opened; the caller logs it as "startTone:".
  ToneVoice startTone(double midi, std::string_view outputDeviceId,
                      std::optional<double> peak = std::nullopt);
  // The same as a task, for the window: the UI thread goes on while the server answers, and a
  // server that does not answer fails it with AudioError after the connection's timeout.
  QCoro::Task<ToneVoice> startToneAsync(double midi, std::string outputDeviceId,
                                        std::optional<double> peak = std::nullopt);
  // Starts the release; the voice ends 140 ms later. Never fails.
  void releaseTone(const ToneVoice& voice) noexcept;

  bool isOpen() const;
  // Open but corked: no tone has sounded for a whole buffer.
  bool isResting() const;
  std::string sinkName() const;             // where the tones play now; empty before the first tone
  pa_buffer_attr bufferAttributes() const;  // as granted by the server
  std::uint32_t streamIndex() const;

 private:
  void open(const std::string& sink);
  void route(std::string_view outputDeviceId);
  PlaybackStreamSetup streamSetup();  // once the mixer exists
  QCoro::Task<> openAsync(std::string sink);
  QCoro::Task<> openStreamAsync(std::string sink);  // throws AudioError
  QCoro::Task<> routeAsync(std::string outputDeviceId);
  // After a tone was queued: a resting stream drops its buffered silence and plays again.
  void wake();
  static void onWrite(pa_stream* s, std::size_t bytes, void* self);
  static void onState(pa_stream* s, void* self);

  std::shared_ptr<PulseConnection> pulse_;
  ToneOutputOptions options_;
  std::unique_ptr<ToneMixer> mixer_;  // created with the first stream; kept for the rest of the run
  pa_stream* stream_ = nullptr;
  std::size_t silentSamples_ = 0;         // written since the last voice ended; under the connection's lock
  bool routedAway_ = false;               // moved to a chosen device: "default" moves it back
  std::optional<QFuture<void>> opening_;  // an open under way: later tones wait for it
  LifeToken life_;
};

}  // namespace larkline
