#include "core/analysis/offline_analysis.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/gate/silence_gate.h"

namespace larkline {

namespace {

// More threads than this cannot help on any machine we target and only cost stacks.
constexpr int kMaxThreads = 64;

struct ChunkSpan {
  std::size_t begin = 0;
  std::size_t length = 0;
};

ChunkSpan chunkAt(std::size_t index, std::size_t sampleCount) {
  const std::size_t begin = index * kChunkLength;
  return {begin, std::min(kChunkLength, sampleCount - begin)};
}

}  // namespace

std::size_t chunkCountFor(std::size_t sampleCount) {
  const std::size_t whole = sampleCount / kChunkLength;
  // A tail shorter than one hop yields no frame, so it is not a chunk.
  return whole + (sampleCount % kChunkLength >= kFrameHop ? 1 : 0);
}

std::vector<PitchFrame> analyzeRecording(std::span<const float> samples,
                                         const OfflineAnalysisOptions& options,
                                         const ChunkDetectorFactory& makeDetector,
                                         const AnalysisProgress& progress) {
  const std::size_t total = chunkCountFor(samples.size());
  std::vector<std::vector<PitchFrame>> perChunk(total);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};

  auto work = [&](bool reportsProgress) {
    const std::unique_ptr<ChunkDetector> detector = makeDetector();
    for (std::size_t index = next++; index < total; index = next++) {
      const ChunkSpan chunk = chunkAt(index, samples.size());
      const auto block = samples.subspan(chunk.begin, chunk.length);
      const double startTime = static_cast<double>(chunk.begin) / kSampleRateHz;
      perChunk[index] = chunkLevelDb(block) < options.inputThresholdDb ? gateFrames(block.size(), startTime)
                                                                       : detector->detect(block, startTime);
      const std::size_t finished = ++done;
      if (reportsProgress && progress) progress(finished, total);
    }
  };

  const int threadCount = std::clamp(options.threads, 1, kMaxThreads);
  {
    std::vector<std::jthread> workers;
    for (int i = 1; i < threadCount; ++i) workers.emplace_back(work, false);
    work(true);  // the calling thread works too, and is the one that reports progress
  }              // joins the workers
  if (progress) progress(total, total);

  std::vector<PitchFrame> frames;
  std::size_t frameCount = 0;
  for (const auto& chunkFrames : perChunk) frameCount += chunkFrames.size();
  frames.reserve(frameCount);
  for (const auto& chunkFrames : perChunk)
    frames.insert(frames.end(), chunkFrames.begin(), chunkFrames.end());
  return frames;
}

}  // namespace larkline
