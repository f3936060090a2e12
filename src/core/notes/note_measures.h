#pragma once
// How one note was sung: intonation, scoop, drift, vibrato and steadiness, measured on the
// note's voiced frames.
//
// Pure function; any thread may call it.
//
//   if (const auto m = measureNote(framesOfTheNote)) report(m->cents, m->vibrato, ...);
//
// The pitch curve is read in cents. Frames an octave (or more) away from the rest are folded
// back, since a momentary octave error of the detector is not a sung octave. The note's
// stable part runs from the end of the glide into it (the scoop) to the start of the glide
// out of it (the release). On that part a straight line plus one sinusoid is fitted:
//   cents       median deviation of the stable part from the nearest equal-tempered note
//               (A4 = 440 Hz); when there is vibrato its fitted cycle is taken out first, as
//               a median over a part cycle would lean towards the extra half cycle
//   scoop       start of the glide into the note minus the stable pitch (negative when
//               rising into it) and the glide's duration; both 0 when there is no glide (60
//               cents over 70 ms or more, see GlideOptions for how the limits are read)
//   drift       slope of the line, cents per second
//   vibrato     rate and half of the peak-to-trough extent of the sinusoid, and its
//               regularity (the share of the detrended variance it explains, 0..1); absent
//               when the rate is outside 4..9 Hz, the extent under 20 cents, the stable part
//               shorter than two cycles, or the regularity under 0.5 (an irregular wobble)
//   stability   standard deviation of what the line (and the vibrato, when present) leave
#include <optional>
#include <span>

#include "core/notes/glide.h"
#include "core/values/pitch_frame.h"

namespace larkline {

struct VibratoMeasure {
  double hz = 0;
  double cents = 0;       // half of the peak-to-trough extent
  double regularity = 0;  // 0..1
};

struct NoteMeasures {
  int midi = 0;                          // nearest equal-tempered note of the stable pitch
  double cents = 0;                      // -50 <= cents < 50
  double scoopCents = 0;                 // 0 when there is no scoop
  double scoopMs = 0;                    // 0 when there is no scoop
  std::optional<double> driftCentsPerS;  // absent with fewer than minStableFrames stable frames
  std::optional<VibratoMeasure> vibrato;
  std::optional<double> stabilityCents;  // absent with fewer than minStableFrames stable frames
};

struct NoteMeasureOptions {
  GlideOptions glide;
  double vibratoMinHz = 4.0;
  double vibratoMaxHz = 9.0;
  double vibratoMinCents = 20.0;
  double vibratoMinCycles = 2.0;
  double vibratoMinRegularity = 0.5;
  std::size_t minStableFrames = 4;
};

// frames: the note's frames in time order, from its onset to its offset; unvoiced frames and
// frames without a finite positive pitch are skipped. Nothing when no frame is left.
// leadIn: a few frames just before the note, voiced or not, in time order: where their pitch
// continues a scoop backwards, the scoop started there (the detector voices a note late).
// onset: when the sound of the note starts (see levelOnset), if known; a scoop starts there.
std::optional<NoteMeasures> measureNote(std::span<const PitchFrame> frames,
                                        const NoteMeasureOptions& options = {},
                                        std::span<const PitchFrame> leadIn = {},
                                        std::optional<double> onset = std::nullopt);

}  // namespace larkline
