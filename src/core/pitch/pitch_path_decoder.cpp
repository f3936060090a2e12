#include "core/pitch/pitch_path_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/model_contract.h"

namespace larkline {

namespace {

static_assert(model_contract::kClassCount <= 256, "back-pointers hold a class in one byte");

constexpr double kNoPath = -std::numeric_limits<double>::infinity();
// Probabilities are floored so that a class the model rules out costs a lot but stays finite.
constexpr double kProbabilityFloor = 1e-9;

// The probability mass within `span` classes of `centre`.
double massAround(std::span<const float> p, std::size_t centre, std::size_t span) {
  const std::size_t from = centre >= span ? centre - span : 0;
  const std::size_t to = std::min(p.size() - 1, centre + span);
  double mass = 0;
  for (std::size_t c = from; c <= to; ++c) mass += p[c];
  return mass;
}

std::size_t peakOf(std::span<const float> p) {
  return static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
}

}  // namespace

PitchPathDecoder::PitchPathDecoder(PitchClasses classes, PitchPathOptions options)
    : classes_(std::move(classes)), options_(options) {
  options_.lagFrames = std::max<std::size_t>(options_.lagFrames, 1);
  options_.voicingLookahead = std::min(options_.voicingLookahead, options_.lagFrames);
  const double spacing = classes_.spacingCents();
  maxStep_ = spacing > 0 ? static_cast<std::size_t>(std::floor(options_.maxStepCents / spacing)) : 0;
  bridgeClasses_ = spacing > 0 ? static_cast<std::size_t>(std::min(options_.bridgeCents / spacing, 1e6)) : 0;
  // Back-pointers are stored as one byte per class.
  if (classes_.centresHz.size() > 256) classes_.centresHz.resize(256);
  for (std::size_t step = 0; step <= maxStep_; ++step) {
    const double cents = static_cast<double>(step) * spacing / options_.sigmaCents;
    stepLogCost_.push_back(-0.5 * cents * cents);
  }
  const std::size_t count = classes_.count();
  score_.assign(count, kNoPath);
  nextScore_.assign(count, kNoPath);
  emission_.assign(count, 0.0);
  ring_.resize(options_.lagFrames + 1);
  pathScratch_.reserve(ring_.size());
  for (Slot& slot : ring_) {
    slot.probabilities.assign(count, 0.0f);
    slot.cameFrom.assign(count, 0);
  }
}

// Age 0 is the oldest held frame, and held_ - 1 the newest.
PitchPathDecoder::Slot& PitchPathDecoder::slotAt(std::size_t age) {
  return ring_[(first_ + age) % ring_.size()];
}

// Half the threshold admits frames too weak to be voiced, which oldestOnClass may later bridge.
// The size test protects the copies of count() probabilities that follow.
bool PitchPathDecoder::joinsSegment(const PitchFrame& frame, std::span<const float> probabilities) const {
  return probabilities.size() >= classes_.count() && frame.confidence >= options_.confidenceThreshold / 2.0 &&
         frame.hz >= options_.fminHz && frame.hz <= options_.fmaxHz && std::isfinite(frame.hz);
}

bool PitchPathDecoder::continuesInTime(const PitchFrame& frame) const {
  if (!haveLast_) return false;
  // A repeated timestamp, a step back or a skipped frame falls outside these bounds and ends the
  // segment.
  const double step = frame.timestamp - lastTimestamp_;
  return step > 0.5 * options_.frameSeconds && step < 1.5 * options_.frameSeconds;
}

void PitchPathDecoder::push(const PitchFrame& frame, std::span<const float> probabilities,
                            std::vector<PitchFrame>& decided) {
  const bool joins = joinsSegment(frame, probabilities);
  // Must be worked out before lastTimestamp_ is overwritten below.
  const bool continues = held_ > 0 && continuesInTime(frame);
  if (held_ > 0 && (!joins || !continues)) flush(decided);
  haveLast_ = true;
  lastTimestamp_ = frame.timestamp;
  if (!joins) {
    // Outside any segment: the frame is unvoiced by the threshold rule and stays as it is.
    decided.push_back(frame);
    lastDecidedVoiced_ = false;
    return;
  }
  if (held_ == 0) {
    startSegment(frame, probabilities);
  } else {
    extendSegment(frame, probabilities);
  }
  // Deciding one frame as soon as the lag is exceeded leaves a free slot in the ring for the next
  // push.
  if (held_ > options_.lagFrames) decideOldest(1, decided);
}

void PitchPathDecoder::flush(std::vector<PitchFrame>& decided) {
  if (held_ > 0) decideOldest(held_, decided);
}

void PitchPathDecoder::startSegment(const PitchFrame& frame, std::span<const float> probabilities) {
  first_ = 0;
  held_ = 1;
  lastDecidedVoiced_ = false;
  Slot& slot = slotAt(0);
  slot.frame = frame;
  std::copy_n(probabilities.begin(), classes_.count(), slot.probabilities.begin());
  slot.peak = peakOf(slot.probabilities);
  std::fill(slot.cameFrom.begin(), slot.cameFrom.end(), std::uint8_t{0});
  computeEmissions(probabilities);
  for (std::size_t c = 0; c < classes_.count(); ++c) score_[c] = emission_[c];
}

void PitchPathDecoder::extendSegment(const PitchFrame& frame, std::span<const float> probabilities) {
  Slot& slot = slotAt(held_);
  ++held_;
  slot.frame = frame;
  std::copy_n(probabilities.begin(), classes_.count(), slot.probabilities.begin());
  slot.peak = peakOf(slot.probabilities);
  const std::size_t count = classes_.count();
  computeEmissions(probabilities);
  const auto reach = static_cast<std::ptrdiff_t>(maxStep_);
  // Scores are kept with their best at 0, so a leap from the best class scores -leapCost.
  const auto leapFrom =
      static_cast<std::ptrdiff_t>(std::max_element(score_.begin(), score_.end()) - score_.begin());
  double best = kNoPath;
  for (std::size_t c = 0; c < count; ++c) {
    const auto to = static_cast<std::ptrdiff_t>(c);
    const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, to - reach);
    const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(count) - 1, to + reach);
    double bestIn = score_[static_cast<std::size_t>(leapFrom)] - options_.leapCost;
    std::ptrdiff_t bestFrom = leapFrom;
    for (std::ptrdiff_t from = lo; from <= hi; ++from) {
      const double s = score_[static_cast<std::size_t>(from)] +
                       stepLogCost_[static_cast<std::size_t>(std::abs(to - from))];
      if (s > bestIn) {
        bestIn = s;
        bestFrom = from;
      }
    }
    nextScore_[c] = bestIn + emission_[c];
    slot.cameFrom[c] = static_cast<std::uint8_t>(bestFrom);
    best = std::max(best, nextScore_[c]);
  }
  // Only differences matter; keeping the best at 0 keeps long phrases far from underflow.
  for (std::size_t c = 0; c < count; ++c) score_[c] = nextScore_[c] - best;
}

void PitchPathDecoder::computeEmissions(std::span<const float> probabilities) {
  const std::size_t count = classes_.count();
  const std::size_t span = options_.emissionSpanClasses;
  // A running sum over the window [c - span, c + span], cut at the ends of the range.
  double window = 0;
  for (std::size_t k = 0; k < std::min(span, count); ++k) window += probabilities[k];
  for (std::size_t c = 0; c < count; ++c) {
    if (c + span < count) window += probabilities[c + span];
    if (c > span) window -= probabilities[c - span - 1];
    emission_[c] = std::log(std::max(window, kProbabilityFloor));
  }
}

void PitchPathDecoder::decideOldest(std::size_t count, std::vector<PitchFrame>& decided) {
  // Walk back from the best class of the newest frame to the oldest held one.
  std::vector<std::size_t>& path = pathScratch_;
  path.resize(held_);
  path[held_ - 1] = static_cast<std::size_t>(std::max_element(score_.begin(), score_.end()) - score_.begin());
  for (std::size_t age = held_ - 1; age > 0; --age) {
    path[age - 1] = slotAt(age).cameFrom[path[age]];
  }
  for (std::size_t i = 0; i < count; ++i) {
    const PitchFrame out = oldestOnClass(std::span(path).subspan(i, held_));
    decided.push_back(out);
    lastDecidedVoiced_ = out.voiced;
    lastDecidedClass_ = placeOf(ring_[first_], path[i]);
    first_ = (first_ + 1) % ring_.size();
    --held_;
  }
}

std::size_t PitchPathDecoder::placeOf(const Slot& slot, std::size_t pathClass) const {
  // Every class within the emission's span of a peak scores the peak's whole mass, so the path
  // may sit up to that span off it, and across a note change it sits on the near edges of both
  // notes: a whole tone would look like a step within one note.
  const std::size_t offPeak = slot.peak > pathClass ? slot.peak - pathClass : pathClass - slot.peak;
  return slot.frame.voiced && offPeak <= options_.emissionSpanClasses ? slot.peak : pathClass;
}

PitchFrame PitchPathDecoder::oldestOnClass(std::span<const std::size_t> path) const {
  const std::size_t chosenClass = path[0];
  const Slot& slot = ring_[first_];
  PitchFrame out = slot.frame;
  bool voiced = out.voiced;
  const std::size_t peak = slot.peak;
  if (!voiced && lastDecidedVoiced_) {
    // Bridge a dip inside a voiced run: a frame at full threshold must follow soon.
    const std::size_t ahead = std::min(options_.voicingLookahead, held_ - 1);
    const auto near = [&](std::size_t a, std::size_t b) { return (a > b ? a - b : b - a) <= bridgeClasses_; };
    bool changeFollows = false;
    for (std::size_t k = 1; k <= ahead; ++k) {
      const Slot& laterSlot = ring_[(first_ + k) % ring_.size()];
      const bool later = laterSlot.frame.voiced;
      const std::size_t at = placeOf(laterSlot, path[k]);
      voiced = voiced || (later && near(at, lastDecidedClass_));
      changeFollows = changeFollows || (later && !near(at, lastDecidedClass_));
    }
    // Inside a note the dip must hold the note by its own evidence too.
    const std::size_t span = options_.emissionSpanClasses;
    if (voiced && !changeFollows)
      voiced = massAround(slot.probabilities, chosenClass, span) >=
               options_.bridgeEvidenceShare * massAround(slot.probabilities, peak, span);
  }
  out.voiced = voiced;
  // On its own peak a voiced frame keeps its pitch: the model's average there, or a refinement
  // made upstream (the live path refines before decoding). A class within the emission's span
  // of the peak is the same peak: its evidence is the peak's mass.
  const std::size_t fromPeak = chosenClass > peak ? chosenClass - peak : peak - chosenClass;
  const bool ownPeak = slot.frame.voiced && fromPeak <= options_.emissionSpanClasses;
  if (voiced && !ownPeak) out.hz = classes_.pitchAround(slot.probabilities, chosenClass);
  return out;
}

}  // namespace larkline
