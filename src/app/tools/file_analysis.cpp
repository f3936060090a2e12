/*
 * Chooses a pitch model and runs a whole recording through the offline analysis. The tool's
 * options are translated into the analysis options here, and optional stages stay unset unless
 * asked for.
 */
#include "app/tools/file_analysis.h"

#include "core/analysis/engine_chunk_detector.h"
#include "core/pitch/pitch_path_decoder.h"
#include "core/pitch/precise_pitch.h"

namespace larkline {

// A given path wins outright: if that file fails to load, its error is returned and the built-in
// model is not tried instead.
LoadResult loadToolModel(const std::string& modelPath, std::span<const std::byte> embeddedModel) {
  if (!modelPath.empty()) return PitchModel::loadFile(modelPath);
  if (!embeddedModel.empty()) return PitchModel::load(embeddedModel);
  LoadResult none;
  none.error = "this build has no built-in model; give one with --model FILE";
  return none;
}

std::vector<PitchFrame> analyseFrames(std::span<const float> samples,
                                      const std::shared_ptr<const PitchModel>& model,
                                      const FrameAnalysisOptions& options, const AnalysisProgress& progress) {
  OfflineAnalysisOptions analysis{.inputThresholdDb = options.inputThresholdDb, .threads = options.threads};
  if (options.smooth) {
    // The path decoder gets the same confidence threshold as the detector below, so both judge
    // voicing by one value.
    analysis.smoothing = OfflineAnalysisOptions::Smoothing{PitchClasses::fromModel(model->weights()),
                                                           {.confidenceThreshold = options.confidence,
                                                            .fminHz = kDefaultFminHz,
                                                            .fmaxHz = kDefaultFmaxHz,
                                                            .lagFrames = kWholePhraseLag}};
  }
  if (options.precise) analysis.precise = PrecisePitchOptions{};
  // The detector is passed as a factory that captures by reference, so it must not be kept beyond
  // this call.
  return analyzeRecording(
      samples, analysis, [&] { return makeEngineChunkDetector(model, options.confidence); }, progress);
}

}  // namespace larkline
