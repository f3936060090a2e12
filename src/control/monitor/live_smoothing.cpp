/*
 * Runs frames through one decoder kept across calls, so a call may return frames pushed earlier.
 * Chunks without usable probabilities drain it and pass through unchanged, in time order. A
 * changed threshold or range drains and replaces it.
 */
#include "control/monitor/live_smoothing.h"

namespace larkline {

std::vector<PitchFrame> LiveSmoothing::take(const Detection& detection, const PitchClasses& classes,
                                            const DetectorOptions& options) {
  std::vector<PitchFrame> decided;
  const std::size_t count = classes.count();
  // With 200 classes, 8 frames need exactly 1600 probabilities; any mismatch passes the frames
  // through unsmoothed.
  const bool smooth = count > 0 && !detection.frames.empty() &&
                      detection.probabilities.size() == detection.frames.size() * count;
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
    // Destroys the old decoder, so its held frames must already be in decided.
    decoder_.emplace(classes, path);
    decoderOptions_ = options;
  }
  const std::span<const float> rows(detection.probabilities);
  // With 200 classes, frame 2 reads values 400 to 599.
  for (std::size_t u = 0; u < detection.frames.size(); ++u) {
    decoder_->push(detection.frames[u], rows.subspan(u * count, count), decided);
  }
  return decided;
}

std::vector<PitchFrame> LiveSmoothing::flush() {
  std::vector<PitchFrame> decided;
  if (decoder_) decoder_->flush(decided);
  return decided;
}

}  // namespace larkline
