/*
 * Runs the worker's loop and the work behind each message. Requests and finished loads share one
 * mailbox, so a model loaded on a side thread reaches the loop as just another item, and the loop
 * alone touches the engine. A detect request passes through the engine, becomes frames, is refined
 * against recent audio if asked, and is answered through the sink. Closing the mailbox ends the
 * loop, which then joins its loaders.
 */
#include "core/detect/detector_worker.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "core/detect/frames_from_outputs.h"
#include "core/detect/mailbox.h"
#include "core/pitch/joined_chunks.h"
#include "core/pitch/precise_pitch.h"

namespace larkline {
namespace {

// A load that finished beside the loop, handed back to it.
struct LoadFinished {
  LoadResult result;
};

using Item = std::variant<DetectorRequest, LoadFinished>;

LoadResult loadModel(const ModelSource& source) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) return PitchModel::loadFile(*path);
  return PitchModel::load(std::get<std::vector<std::byte>>(source));
}

}  // namespace

struct DetectorWorker::State {
  State(ReplySink replySink, Options workerOptions) : sink(std::move(replySink)), options(workerOptions) {}

  ReplySink sink;
  Options options;
  Mailbox<Item> inbox;
  // Owned by the worker thread only:
  std::unique_ptr<PitchEngine> engine;
  std::vector<std::thread> loaders;
  std::vector<float> pitch, confidence;  // engine outputs, kept to reuse their storage
  JoinedChunks recent;                   // the refinement's windows may reach back into the previous chunk

  void run() {
    while (auto item = inbox.take()) {
      if (auto* request = std::get_if<DetectorRequest>(&*item)) {
        // The visit picks a handle overload by type, so a new request alternative does not compile
        // until it has one.
        std::visit([this](auto& r) { handle(r); }, *request);
      } else {
        finishLoad(std::get<LoadFinished>(*item));
      }
    }
    // Loaders use this State's inbox, so they must end before it is destroyed. A load still
    // running holds up the destructor; its late push is dropped by the closed mailbox.
    for (auto& loader : loaders) loader.join();
  }

  void handle(InitRequest& request) {
    try {
      // The source moves into the lambda because the request is gone once the loop takes its next
      // item.
      loaders.emplace_back(
          [this, source = std::move(request.modelUrl)] { inbox.push(LoadFinished{loadModel(source)}); });
    } catch (const std::exception& e) {  // no thread or no memory for one
      sink(ErrorReply{std::nullopt, e.what()});
    }
  }

  void finishLoad(LoadFinished& done) {
    if (!done.result) {
      sink(ErrorReply{std::nullopt, std::move(done.result.error)});
      return;
    }
    try {
      // The old engine is replaced only after the new one is built, so a failed load leaves it
      // serving.
      engine = std::make_unique<PitchEngine>(std::move(done.result.model), options.engine);
    } catch (const std::bad_alloc&) {
      sink(ErrorReply{std::nullopt, "out of memory while preparing the pitch engine"});
      return;
    }
    sink(ReadyReply{PitchClasses::fromModel(engine->model().weights())});
  }

  void handle(DetectRequest& request) {
    const std::size_t frames = engine ? engine->frameCount(request.samples.size()) : 0;
    if (frames == 0) {  // no model yet, or fewer than 256 samples
      sink(ResultReply{request.id, {}});
      return;
    }
    std::string error;
    try {
      pitch.resize(frames);
      confidence.resize(frames);
      const AnalyzeResult result = engine->analyze(request.samples, pitch, confidence);
      if (result.ok()) {
        std::vector<PitchFrame> out = framesFromOutputs(
            std::span(pitch).first(result.frames), std::span(confidence).first(result.frames),
            request.chunkStartTime, request.confidenceThreshold, request.fmin, request.fmax);
        // Added before refining, so the signal includes this chunk, and added without precise too,
        // so a later precise request finds its predecessor.
        recent.add(request.samples, request.chunkStartTime);
        if (request.precise) refineVoicedFrames(out, recent.signal(), recent.startTime());
        std::vector<float> probabilities;
        if (request.distributions) probabilities = distributionsOf(result.frames);
        sink(ResultReply{request.id, std::move(out), std::move(probabilities)});
        return;
      }
      error = result.error;
    } catch (const std::bad_alloc&) {
      error = "out of memory";
    }
    sink(ErrorReply{request.id, std::move(error)});
  }

  // Lays the rows end to end: with n values per row, frame u starts at u * n. Frames are named by
  // index alone, so call it before the next analyze.
  std::vector<float> distributionsOf(std::size_t frames) const {
    std::vector<float> rows;
    for (std::size_t u = 0; u < frames; ++u) {
      const std::span<const float> row = engine->classProbabilities(u);
      rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
  }

  void handle(OtherRequest&) {}  // other message types get no answer
};

DetectorWorker::DetectorWorker(ReplySink sink) : DetectorWorker(std::move(sink), Options{}) {}

// state_ is declared before thread_, so the State exists when the thread starts using the raw
// pointer.
DetectorWorker::DetectorWorker(ReplySink sink, Options options)
    : state_(std::make_unique<State>(std::move(sink), options)),
      thread_([state = state_.get()] { state->run(); }) {}

DetectorWorker::~DetectorWorker() {
  // Without the close first, the loop would wait in take() and the join would not return.
  state_->inbox.close();
  thread_.join();
}

void DetectorWorker::post(DetectorRequest request) { state_->inbox.push(std::move(request)); }

}  // namespace larkline
