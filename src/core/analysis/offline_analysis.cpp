/*
 * Cuts a recording into chunks, lets several threads gate or detect them, and joins the frames in
 * time order. Within a block the threads claim chunk numbers from a shared counter, and each
 * result goes into that chunk's own slot. Once the workers have joined, the calling thread appends
 * the slots in order, through the path decoder when smoothing is on. The decoder outlives the
 * blocks, so a path can cross a block's edge.
 */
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

// The index must be below the chunk count, or the unsigned subtraction wraps. For 5000 samples,
// index 2 begins at 4096 and has the remaining 904 samples.
ChunkSpan chunkAt(std::size_t index, std::size_t sampleCount) {
  const std::size_t begin = index * kChunkLength;
  return {begin, std::min(kChunkLength, sampleCount - begin)};
}

}  // namespace

std::size_t chunkCountFor(std::size_t sampleCount) {
  // 4300 samples give 2 chunks, as the tail of 204 is dropped; 4352 leave a tail of 256 and give
  // 3.
  const std::size_t whole = sampleCount / kChunkLength;
  // A tail shorter than one hop yields no frame, so it is not a chunk.
  return whole + (sampleCount % kChunkLength >= kFrameHop ? 1 : 0);
}

namespace {

// What one chunk gave: its frames and, when decoding, their class distributions.
struct ChunkResult {
  std::vector<PitchFrame> frames;
  std::vector<float> probabilities;  // frames.size() x classes, or empty
};

// Chunks per block when decoding: about 33 s of audio, 1.6 MB of distributions.
constexpr std::size_t kDecodingBlockChunks = 256;

}  // namespace

std::vector<PitchFrame> analyzeRecording(std::span<const float> samples,
                                         const OfflineAnalysisOptions& options,
                                         const ChunkDetectorFactory& makeDetector,
                                         const AnalysisProgress& progress) {
  const std::size_t total = chunkCountFor(samples.size());
  const int threadCount = std::clamp(options.threads, 1, kMaxThreads);
  const std::size_t classes = options.smoothing ? options.smoothing->classes.count() : 0;
  std::vector<std::unique_ptr<ChunkDetector>> detectors;
  detectors.reserve(static_cast<std::size_t>(threadCount));
  // Built on the calling thread before any worker starts, so the factory is never called
  // concurrently.
  for (int i = 0; i < threadCount; ++i) detectors.push_back(makeDetector());

  std::optional<PitchPathDecoder> decoder;
  if (options.smoothing) decoder.emplace(options.smoothing->classes, options.smoothing->options);
  // Without a decoder one block covers the whole recording; the minimum of 1 keeps the loop's step
  // above zero.
  const std::size_t blockChunks = decoder ? kDecodingBlockChunks : std::max<std::size_t>(total, 1);

  std::vector<PitchFrame> frames;
  frames.reserve(total * kChunkLength / kFrameHop);
  std::atomic<std::size_t> done{0};
  for (std::size_t blockStart = 0; blockStart < total; blockStart += blockChunks) {
    const std::size_t blockEnd = std::min(total, blockStart + blockChunks);
    std::vector<ChunkResult> perChunk(blockEnd - blockStart);
    std::atomic<std::size_t> next{blockStart};

    auto work = [&](ChunkDetector& detector, bool reportsProgress) {
      // The atomic increment hands each index to one thread only, so the slots need no lock.
      for (std::size_t index = next++; index < blockEnd; index = next++) {
        const ChunkSpan chunk = chunkAt(index, samples.size());
        const auto block = samples.subspan(chunk.begin, chunk.length);
        const double startTime = static_cast<double>(chunk.begin) / kSampleRateHz;
        ChunkResult& result = perChunk[index - blockStart];
        if (chunkLevelDb(block) < options.inputThresholdDb) {
          result.frames = gateFrames(block.size(), startTime);
        } else {
          result.frames = detector.detect(block, startTime);
          for (std::size_t u = 0; classes > 0 && u < result.frames.size(); ++u) {
            const auto p = detector.classProbabilities(u);
            if (p.size() < classes) {
              // Clearing also drops the rows already copied, so the merge finds either a row for
              // every frame or none.
              result.probabilities.clear();  // no distributions: these frames stay as detected
              break;
            }
            result.probabilities.insert(result.probabilities.end(), p.begin(),
                                        p.begin() + static_cast<std::ptrdiff_t>(classes));
          }
        }
        // Counts chunks from all threads and blocks, so a report can jump by more than one.
        const std::size_t finished = ++done;
        if (reportsProgress && progress) progress(finished, total);
      }
    };
    {
      std::vector<std::jthread> workers;
      for (int i = 1; i < threadCount; ++i) workers.emplace_back(work, std::ref(*detectors[i]), false);
      work(*detectors[0], true);  // the calling thread works too, and is the one that reports progress
    }                             // joins the workers

    for (const ChunkResult& chunk : perChunk) {
      if (!decoder) {
        frames.insert(frames.end(), chunk.frames.begin(), chunk.frames.end());
        continue;
      }
      for (std::size_t u = 0; u < chunk.frames.size(); ++u) {
        const std::span<const float> p =
            chunk.probabilities.empty()
                ? std::span<const float>{}
                : std::span<const float>(chunk.probabilities).subspan(u * classes, classes);
        decoder->push(chunk.frames[u], p, frames);
      }
    }
  }
  // Must come before the refinement, so that frames the decoder still holds are refined too.
  if (decoder) decoder->flush(frames);
  if (options.precise) refineVoicedFrames(frames, samples, 0.0, *options.precise);
  if (progress) progress(total, total);
  return frames;
}

}  // namespace larkline
