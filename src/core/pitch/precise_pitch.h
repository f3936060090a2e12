#pragma once
// Refines a frame's pitch to a few cents. The model's classes lie about 33 cents apart and its
// weighted average leans towards class centres; a period search in the waveform itself, limited
// to a narrow range around the model's answer, measures the pitch much more finely while the
// model still decides voicing and the octave.
//
// The search is YIN's difference function over lags within maxCents of the model's period, on a
// window of about `periods` periods centred on the frame: short enough to follow vibrato. The
// best whole lag is refined by parabolas, first through whole lags and then through lags a
// quarter sample apart read with a band-limited fractional delay.
//
//   if (auto hz = refinePitch(samples, centreSample, frame.hz)) frame.hz = *hz;
#include <optional>
#include <span>

#include "core/signal/signal_contract.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct PrecisePitchOptions {
  double maxCents = 60.0;  // the refined pitch never moves further from the model's
  double periods = 2.5;    // window length in periods of the pitch
  // Normalised difference at the best lag (0 for a perfectly periodic window, 1 for noise)
  // above which the window shows no clear period and the model's value stays.
  double maxAperiodicity = 0.35;
  double sampleRate = kSampleRateHz;
};

// The refined pitch near sample position `centre` (may be fractional) of `signal`, or nothing
// when the window cannot be placed in `signal` (it may slide by half of its span towards
// the inside) or shows no clear minimum within range.
std::optional<double> refinePitch(std::span<const float> signal, double centre, double modelHz,
                                  const PrecisePitchOptions& options = {});

// Refines every voiced frame whose window lies in `signal`, whose first sample is at input time
// `signalStartTime`; other frames are left as they are.
void refineVoicedFrames(std::span<PitchFrame> frames, std::span<const float> signal, double signalStartTime,
                        const PrecisePitchOptions& options = {});

}  // namespace larkline
