#pragma once
// Pitch analysis of a whole recording, chunk by chunk, with the live gate and detector rules.
//
// The samples are cut into consecutive 2048-sample chunks from sample 0; a final shorter
// chunk of at least 256 samples is analysed as it is. A chunk whose level lies strictly
// below the input threshold becomes gate frames, every other chunk goes to a detector.
// Chunks are independent, so several threads may analyse them; each thread gets its own
// detector from the factory, and the frames come back in input-time order.
//
//   auto frames = analyzeRecording(samples, options, [&] { return makeEngineDetector(model); });
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/pitch/pitch_path_decoder.h"
#include "core/pitch/precise_pitch.h"
#include "core/values/pitch_frame.h"

namespace larkline {

// Turns one block of 16 kHz samples into frames. One instance is used by one thread only.
class ChunkDetector {
 public:
  virtual ~ChunkDetector() = default;
  virtual std::vector<PitchFrame> detect(std::span<const float> samples, double chunkStartTime) = 0;
  // Frame u's class distribution from the last detect(), valid until the next call; empty when
  // the detector has none. Only path decoding reads it.
  virtual std::span<const float> classProbabilities(std::size_t /*frame*/) const { return {}; }
};

using ChunkDetectorFactory = std::function<std::unique_ptr<ChunkDetector>()>;

struct OfflineAnalysisOptions {
  double inputThresholdDb = -55;  // the program's default noise gate
  int threads = 1;
  // With a decoder's settings (and classes), frames are decoded along the best pitch path
  // over whole phrases. The file is analysed in blocks so memory stays bounded.
  struct Smoothing {
    PitchClasses classes;
    PitchPathOptions options;
  };
  std::optional<Smoothing> smoothing;
  // With these, every voiced frame's pitch is refined in the waveform (after any smoothing).
  std::optional<PrecisePitchOptions> precise;
};

// Called on the calling thread with the number of chunks done and the total, after each
// chunk that thread finishes and once at the end.
using AnalysisProgress = std::function<void(std::size_t done, std::size_t total)>;

std::size_t chunkCountFor(std::size_t sampleCount);

std::vector<PitchFrame> analyzeRecording(std::span<const float> samples,
                                         const OfflineAnalysisOptions& options,
                                         const ChunkDetectorFactory& makeDetector,
                                         const AnalysisProgress& progress = {});

}  // namespace larkline
