#include "core/notes/note_measures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/notation/pitch_math.h"
#include "core/notes/upper_median.h"
#include "core/notes/vibrato_fit.h"

namespace larkline {

namespace {

bool hasPitch(const PitchFrame& frame) {
  return std::isfinite(frame.hz) && frame.hz > 0 && std::isfinite(frame.timestamp);
}

struct Curve {
  std::vector<double> times;
  std::vector<double> cents;  // 100 x MIDI number
};

// Folds every value to within half an octave of `reference`.
void fold(std::vector<double>& cents, double reference) {
  for (double& c : cents) c -= 1200.0 * std::round((c - reference) / 1200.0);
}

Curve voicedCurve(std::span<const PitchFrame> frames) {
  Curve curve;
  for (const PitchFrame& frame : frames) {
    if (!frame.voiced || !hasPitch(frame)) continue;
    curve.times.push_back(frame.timestamp);
    curve.cents.push_back(100.0 * hzToMidi(frame.hz));
  }
  if (!curve.cents.empty()) fold(curve.cents, upperMedian(curve.cents));
  return curve;
}

// The frames before the note that have a pitch, nearest first, folded to the note's octave.
Curve leadInCurve(std::span<const PitchFrame> leadIn, double reference) {
  Curve curve;
  for (auto it = leadIn.rbegin(); it != leadIn.rend(); ++it) {
    if (!hasPitch(*it)) break;
    curve.times.push_back(it->timestamp);
    curve.cents.push_back(100.0 * hzToMidi(it->hz));
  }
  fold(curve.cents, reference);
  return curve;
}

struct StablePart {
  std::size_t begin = 0;
  std::size_t end = 0;
  Glide scoop;
};

// The frames between the glides into and out of the note, found on `values` (the curve with
// the vibrato found so far taken out) around `centre`.
StablePart stablePart(const Curve& curve, const std::vector<double>& values, const Curve& leadIn,
                      const std::vector<double>& leadInValues, double centre, std::optional<double> onset,
                      const GlideOptions& options) {
  const std::size_t n = values.size();
  std::vector<double> deviations(n);
  for (std::size_t i = 0; i < n; ++i) deviations[i] = values[i] - centre;
  std::vector<double> earlier(leadInValues.size());
  for (std::size_t i = 0; i < earlier.size(); ++i) earlier[i] = leadInValues[i] - centre;
  const Glide scoop = leadingGlide(curve.times, deviations, options, leadIn.times, earlier, onset);
  const std::vector<double> backTimes(curve.times.rbegin(), curve.times.rend());
  const std::vector<double> backDeviations(deviations.rbegin(), deviations.rend());
  const Glide release = leadingGlide(backTimes, backDeviations, options);
  StablePart part{.begin = scoop.frames, .end = n - release.frames, .scoop = scoop};
  if (part.end <= part.begin) part.end = n;
  if (part.end <= part.begin) part = {.begin = 0, .end = n, .scoop = {}};
  return part;
}

}  // namespace

std::optional<NoteMeasures> measureNote(std::span<const PitchFrame> frames, const NoteMeasureOptions& options,
                                        std::span<const PitchFrame> leadIn, std::optional<double> onset) {
  const Curve curve = voicedCurve(frames);
  const std::size_t n = curve.cents.size();
  if (n == 0) return std::nullopt;

  // A first centre from the middle half of the note, clear of most scoops and releases.
  const double first = curve.times.front();
  const double span = curve.times.back() - first;
  std::vector<double> middle;
  for (std::size_t i = 0; i < n; ++i) {
    const double at = curve.times[i] - first;
    if (at >= 0.25 * span && at <= 0.75 * span) middle.push_back(curve.cents[i]);
  }
  double centre = upperMedian(middle.empty() ? curve.cents : middle);
  const Curve before = leadInCurve(leadIn, centre);

  // First the vibrato of the whole note, then, with it taken out, the glides around the centre
  // and the stable part between them, twice: the vibrato of the stable part alone is truer, and
  // a vibrato cycle left in the curve would look like a glide.
  std::vector<double> values = curve.cents;
  std::vector<double> beforeValues = before.cents;
  NoteMeasures result;
  for (int pass = 0; pass < 3; ++pass) {
    const StablePart part =
        pass == 0 ? StablePart{.begin = 0, .end = n, .scoop = {}}
                  : stablePart(curve, values, before, beforeValues, centre, onset, options.glide);
    const auto begin = static_cast<std::ptrdiff_t>(part.begin);
    const auto end = static_cast<std::ptrdiff_t>(part.end);
    const std::span<const double> times(curve.times.begin() + begin, curve.times.begin() + end);
    const std::span<const double> cents(curve.cents.begin() + begin, curve.cents.begin() + end);

    result = NoteMeasures{};
    result.scoopCents = part.scoop.found ? part.scoop.cents : 0.0;
    result.scoopMs = part.scoop.found ? 1000.0 * part.scoop.seconds : 0.0;
    values = curve.cents;
    beforeValues = before.cents;
    if (cents.size() >= options.minStableFrames) {
      TrendFit line = fitTrend(times, cents);
      const double stableSeconds = times.back() - times.front();
      const SineFit sine =
          fitTrendAndSine(times, cents, options.vibratoMinHz - 0.5, options.vibratoMaxHz + 0.5);
      const bool vibrato = sine.hz >= options.vibratoMinHz && sine.hz <= options.vibratoMaxHz &&
                           sine.amplitude >= options.vibratoMinCents &&
                           stableSeconds * sine.hz >= options.vibratoMinCycles &&
                           sine.explained >= options.vibratoMinRegularity;
      if (vibrato) {
        line = sine.trend;
        result.vibrato = VibratoMeasure{.hz = sine.hz, .cents = sine.amplitude, .regularity = sine.explained};
        for (std::size_t i = 0; i < n; ++i) values[i] -= sine.at(curve.times[i]);
        for (std::size_t i = 0; i < beforeValues.size(); ++i) beforeValues[i] -= sine.at(before.times[i]);
      }
      result.driftCentsPerS = line.slope;
      result.stabilityCents = std::sqrt(line.residualSs / static_cast<double>(cents.size()));
    }
    centre = upperMedian(std::vector<double>(values.begin() + begin, values.begin() + end));
  }

  const int midi = roundHalfUp(centre / 100.0);
  result.midi = midi;
  result.cents = centre - 100.0 * midi;
  return result;
}

}  // namespace larkline
