#include "control/monitor/live_smoothing.h"

#include "core/pitch/precise_pitch.h"

namespace larkline {

std::vector<PitchFrame> LiveSmoothing::take(const Detection& detection, Chunk chunk,
                                            const PitchClasses& classes, const DetectorOptions& options) {
  std::vector<PitchFrame> decided;
  const std::size_t count = classes.count();
  const bool smooth = count > 0 && !detection.frames.empty() &&
                      detection.probabilities.size() == detection.frames.size() * count;
  // Held frames near the end of the chunk before may want this chunk's first samples; with
  // nothing held and nothing to smooth, no samples are needed.
  if (smooth || heldFrames() > 0) recent_.add(chunk.samples, chunk.startTime);
  if (!smooth) {
    decided = flush();
    decided.insert(decided.end(), detection.frames.begin(), detection.frames.end());
    return decided;
  }
  const bool sameRule = decoderOptions_.confidenceThreshold == options.confidenceThreshold &&
                        decoderOptions_.fmin == options.fmin && decoderOptions_.fmax == options.fmax;
  if (!decoder_ || !sameRule) {
    // A changed threshold or range starts a decoder with the new rule after the old one's frames.
    decided = flush();
    PitchPathOptions path;
    path.confidenceThreshold = options.confidenceThreshold;
    path.fminHz = options.fmin;
    path.fmaxHz = options.fmax;
    path.lagFrames = kLagFrames;
    path.voicingLookahead = kLagFrames;
    decoder_.emplace(classes, path);
    decoderOptions_ = options;
  }
  // Frames decided now lie in this chunk or the held end of the one before it.
  const std::size_t from = decided.size();
  push(detection, classes, options.precise, decided);
  refineDecoded(decided, from);
  return decided;
}

void LiveSmoothing::push(const Detection& detection, const PitchClasses& classes, bool precise,
                         std::vector<PitchFrame>& decided) {
  const std::size_t count = classes.count();
  const std::span<const float> rows(detection.probabilities);
  for (std::size_t u = 0; u < detection.frames.size(); ++u) {
    undecided_.push_back({detection.frames[u], precise});
    decoder_->push(detection.frames[u], rows.subspan(u * count, count), decided);
  }
}

void LiveSmoothing::refineDecoded(std::vector<PitchFrame>& decided, std::size_t from) {
  std::vector<PitchFrame> made;
  std::vector<std::size_t> where;
  for (std::size_t i = from; i < decided.size(); ++i) {
    // The decoder decides every frame once and in order.
    if (undecided_.empty()) return;
    const Answered answered = undecided_.front();
    undecided_.pop_front();
    const PitchFrame& frame = decided[i];
    const bool decoderMade = frame.voiced && (!answered.frame.voiced || frame.hz != answered.frame.hz);
    if (!answered.precise || !decoderMade || frame.timestamp != answered.frame.timestamp) continue;
    made.push_back(frame);
    where.push_back(i);
  }
  if (made.empty()) return;
  refineVoicedFrames(made, recent_.signal(), recent_.startTime());
  for (std::size_t k = 0; k < made.size(); ++k) decided[where[k]] = made[k];
}

std::vector<PitchFrame> LiveSmoothing::flush() {
  std::vector<PitchFrame> decided;
  if (decoder_) decoder_->flush(decided);
  refineDecoded(decided, 0);
  return decided;
}

void LiveSmoothing::reset() {
  decoder_.reset();
  undecided_.clear();
  recent_.clear();
}

}  // namespace larkline
