#pragma once
// The pitch graph's picture rules that go beyond coordinates: which press a voice frame
// matches, which notes the strip labels, which frame the hover readout names, and the text
// of that readout.
//
// Pure functions; any thread.
//
//   matchPress(presses, 10.0, 60.4);   // the press of 60 sounding at 10 s, if any
//   labelsNote(61, 48.0);              // false: a span of 48 labels white keys only
#include <optional>
#include <span>
#include <string>

#include "core/values/language.h"
#include "core/values/naming_system.h"
#include "core/values/pitch_frame.h"
#include "core/values/reference_press.h"

namespace larkline {

inline constexpr double kMatchTimeTolerance = 0.05;   // seconds at either end of a press
inline constexpr double kMatchPitchTolerance = 0.5;   // semitones: within half a step
inline constexpr double kHoverToleranceShare = 0.05;  // of the time span

// The press matched by a voiced frame at time t with MIDI number midi: among the presses
// sounding at t (with the tolerance at both ends) the one nearest in pitch, the earlier in
// the list on a tie, when it lies within half a semitone. Returns its index in presses.
std::optional<std::size_t> matchPress(std::span<const ReferencePress> presses, double t, double midi);

// Whether the strip writes the name of the whole note midi at a pitch span of span
// semitones: every note up to 18, white keys up to 60, else only C and A.
bool labelsNote(int midi, double span);

// The voiced frame nearest to time th within tolerance seconds; the earlier one on a tie.
// Returns its index in frames.
std::optional<std::size_t> findHoverFrame(std::span<const PitchFrame> frames, double th, double tolerance);

// The readout's text for a frame of hz at MIDI number midi: name, signed cents, frequency.
// "A4 +24¢ · 446.2Hz".
std::string hoverText(double hz, double midi, NamingSystem system, Language language);

}  // namespace larkline
