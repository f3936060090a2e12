#include "core/graph/graph_rules.h"

#include <cmath>

#include "core/format/fixed_decimal.h"
#include "core/notation/note_naming.h"
#include "core/notation/pitch_math.h"

namespace larkline {

std::optional<std::size_t> matchPress(std::span<const ReferencePress> presses, double t, double midi) {
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const ReferencePress& press = presses[i];
    if (t < press.startTime - kMatchTimeTolerance) continue;
    if (t > press.startTime + press.duration + kMatchTimeTolerance) continue;
    const double distance = std::abs(midi - press.midi);
    // Strictly nearer only, so the earlier press keeps a tie.
    if (!best || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  if (best && bestDistance <= kMatchPitchTolerance) return best;
  return std::nullopt;
}

bool labelsNote(int midi, double span) {
  constexpr double kEveryNoteSpan = 18;  // about an octave and a half: room for every name
  constexpr double kWhiteKeySpan = 60;   // five octaves: white keys still fit
  if (span <= kEveryNoteSpan) return true;
  if (span <= kWhiteKeySpan) return !isBlackKey(midi);
  const int pitchClass = pitchClassOf(midi);
  return pitchClass == 0 || pitchClass == 9;  // C and A
}

std::optional<std::size_t> findHoverFrame(std::span<const PitchFrame> frames, double th, double tolerance) {
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].voiced) continue;
    const double distance = std::abs(frames[i].timestamp - th);
    if (distance > tolerance) continue;
    if (!best || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::string hoverText(double hz, double midi, NamingSystem system, Language language) {
  const int nearest = roundHalfUp(midi);
  const double cents = (midi - nearest) * 100;
  // Halves away from zero; a small negative deviation keeps its sign and reads "-0".
  const std::string sign = cents >= 0 ? "+" : "";
  return midiName(nearest, system, language) + " " + sign + formatFixed(cents, 0) + "¢ · " +
         formatFixed(hz, 1) + "Hz";
}

}  // namespace larkline
