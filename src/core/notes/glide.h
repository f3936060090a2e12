#pragma once
// The glide at the start of a note (a scoop) or, read backwards, at its end (a release).
//
// Pure function; any thread may call it.
//
//   const Glide scoop = leadingGlide(times, deviations);   // deviations from the stable pitch
//   if (scoop.found) ... scoop.cents, scoop.seconds, scoop.frames
//
// The curve starts far from the stable pitch and reaches it: the glide's frames run up to the
// first frame within `arrivalCents` of the stable pitch (or past it). The detector's first
// frames of a note are unreliable (their analysis window still holds the silence or the
// attack before the note) and its first voiced frame comes a little after the sung onset, so
// a robust straight line (Theil-Sen) is drawn through the glide's frames; frames far from it
// are taken as the attack, and the line is read `leadSeconds` before the first frame on it
// (the start) and where it meets the stable pitch (the end). A glide counts when it covers at
// least `minCents` and lasts at least `minSeconds`; a shorter or smaller excursion does not.
// (The first quarter cycle of a vibrato from its onset is short; without a known onset it may
// pass, which is why the note's measures take the vibrato out before looking for glides.)
//
// The detector often voices a note a few frames after the sung onset, though the pitch of
// those frames already lies on the glide; frames before the first one (`earlier`, nearest
// first) that lie within `earlierLineCents` of the line extend the glide backwards. Their pitch
// is the model's own, coarser than refined voiced frames, hence the wider tolerance.
//
// Better still is the `onset` of the sound itself (from the level of the samples): when it
// lies within `maxOnsetLeadSeconds` of the first frame on the line, the glide starts there.
#include <cstddef>
#include <optional>
#include <span>

namespace larkline {

struct GlideOptions {
  // A glide is 60 cents over 70 ms or more. On synthetic sung notes through the engine the
  // measured sizes scatter by up to 7 cents and the durations by 2 ms, so the limits sit a
  // little lower: a glide of 60 cents measured as 59 is still found, at the price of also
  // reporting some glides of 55 to 60 cents or 65 to 70 ms.
  double minCents = 55.0;
  double minSeconds = 0.065;
  double arrivalCents = 15.0;
  // Frames further than this from the glide's line belong to the attack, not the glide.
  double lineCents = 15.0;
  double earlierLineCents = 30.0;
  // How long before its first frame a glide starts: half a frame (the frame stands for the
  // 16 ms around its centre) plus the median delay of the first voiced frame after the sung
  // onset, 8 ms, measured on synthetic sung notes through the engine.
  double leadSeconds = 0.016;
  double maxOnsetLeadSeconds = 0.080;
  // Half of the refined pitch's window (2.5 periods, 16 ms at 160 Hz): a frame centred
  // closer than this after the onset still hears the silence before it.
  double windowSeconds = 0.008;
};

struct Glide {
  bool found = false;
  double cents = 0;        // start minus stable pitch: negative when rising into the note
  double seconds = 0;      // from the start to the arrival
  std::size_t frames = 0;  // frames before the arrival (those that belong to the glide)
};

// times: increasing (or decreasing, for a release read backwards); deviations: cents from the
// stable pitch, same length.
Glide leadingGlide(std::span<const double> times, std::span<const double> deviations,
                   const GlideOptions& options = {}, std::span<const double> earlierTimes = {},
                   std::span<const double> earlierDeviations = {},
                   std::optional<double> onset = std::nullopt);

}  // namespace larkline
