#pragma once
// The guide as the window's Start and `larkline monitor --guide` play it: its notes and
// count-in on the reference-tone output, a recording on a player of its own, both to the
// output device the state names.
//
// Interface thread only. The live parts, the guide and the tone output must outlive it.
#include "app/wiring/live_monitoring.h"
#include "app/wiring/output_guide_tones.h"
#include "app/wiring/player_guide_audio.h"
#include "control/guide/guide_player.h"
#include "control/guide/guide_session.h"
#include "platform/pulse_player.h"
#include "platform/pulse_tone_output.h"

namespace larkline {

struct GuidePlayback {
  GuidePlayback(LiveMonitoring& live, GuideSession& guide, ToneOutput& toneOutput)
      : tones(toneOutput, live.state),
        sound(live.pulse),
        audio(sound, live.state),
        player({.state = live.state,
                .guide = guide,
                .tones = tones,
                .clock = live.clock,
                .timers = live.timers,
                .audio = &audio}) {}

  OutputGuideTones tones;
  Player sound;
  PlayerGuideAudio audio;
  GuidePlayer player;
};

}  // namespace larkline
