#pragma once
// Plays the guide while monitoring runs: a bar of count-in clicks (the guide's own bar and tempo where it
// starts, see GuideSession::countIn), then the arranged guide (transposed, looped). A MIDI guide plays on the
// reference-tone synthesizer; an audio guide plays the recording itself, as recorded (transpose moves only
// its notes), the clicks and the recording in one stream so that they cannot drift apart. Start plays, Stop
// (or the input ending) stops it and releases every tone; HOLD does not. Guide time 0 is the end of the
// count-in, which becomes the session's start in input time (monitoring's input time starts at 0); for an
// audio guide that moment also waits for the output stream to start.
//
// Interface thread only. Everything given must outlive the player.
//
//   GuidePlayer player({.state = state, .guide = guide, .tones = tones, .clock = clock,
//                       .timers = timers});
//   // Start → a bar of clicks (2 s at 4/4, 120 per minute) → the guide's notes; Stop → silence
#include <QCoroTask>
#include <cstddef>
#include <optional>
#include <vector>

#include "control/guide/guide_session.h"
#include "core/audio/tone_voice.h"
#include "core/clock/monotonic_clock.h"
#include "core/clock/timer_service.h"
#include "core/lifetime/life_token.h"
#include "core/state/app_state.h"
#include "core/state/cell.h"
#include "core/state/watch.h"

namespace larkline {

// The synthesizer as the player needs it: start a tone now, release it.
class GuideTones {
 public:
  virtual ~GuideTones() = default;
  // None when no tone could start (the caller of the port logs why).
  virtual std::optional<ToneVoice> startTone(int midi) = 0;
  virtual void releaseTone(const ToneVoice& voice) = 0;
};

// The output as an audio guide needs it: sound a buffer from its start, and stop it.
class GuideAudio {
 public:
  virtual ~GuideAudio() = default;
  // Starts sounding samples (mono, sampleRate Hz) on the chosen output in place of what it
  // played; with repeatFrom, the sound goes on from that sample after its end until stopped.
  // Completes true once the sound has started (or a stop() came first); false when it could not
  // start (the port logs why).
  virtual QCoro::Task<bool> start(std::vector<float> samples, double sampleRate,
                                  std::optional<std::size_t> repeatFrom) = 0;
  virtual void stop() = 0;
};

struct GuidePlayerPorts {
  AppState& state;
  GuideSession& guide;
  GuideTones& tones;
  const MonotonicClock& clock;
  TimerService& timers;
  GuideAudio* audio = nullptr;  // none: audio guides are not sounded (their notes still count)
};

class GuidePlayer {
 public:
  explicit GuidePlayer(GuidePlayerPorts ports);
  ~GuidePlayer();
  GuidePlayer(const GuidePlayer&) = delete;
  GuidePlayer& operator=(const GuidePlayer&) = delete;

  // From the first click to Stop (or the guide's end).
  const Cell<bool>& playing() const { return playing_; }

 private:
  struct Event {
    double at = 0;  // seconds after the first click
    int midi = 0;
    bool start = true;
    std::size_t voice = 0;  // which sounding tone a release ends
  };
  // What an audio guide hands its output: the clicks and the recording at the recording's rate.
  struct GuideSound {
    std::vector<float> samples;
    double rate = 0;
    std::optional<std::size_t> repeatFrom;  // a looped guide's pass starts here
  };

  void play();
  void playAudio(const std::vector<float>& audio, double rate);
  QCoro::Task<> startAudio(GuideSound sound, double countInSeconds, unsigned play);
  void stop();
  void pump();

  GuidePlayerPorts ports_;
  Cell<bool> playing_{false};
  std::vector<Event> events_;  // in time order
  std::size_t next_ = 0;
  double startedAt_ = 0;  // clock seconds of the first click
  std::vector<std::optional<ToneVoice>> voices_;
  ScopedTimer timer_;
  unsigned plays_ = 0;     // counts plays and stops, so that a slow audio start sees it was replaced
  bool sounding_ = false;  // the audio port was asked to play
  LifeToken life_;
  Watch onRunning_;
  Watch onGuide_;
};

}  // namespace larkline
