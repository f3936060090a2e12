#pragma once
// The detector worker: a thread of its own that loads the pitch model and answers detection
// requests by message (detector_messages.h), one message at a time in arrival order.
//
// Threads: post() may be called from any thread and only takes a short lock. Replies are
// handed to the sink on the worker's thread, in the order they are made; the sink must not
// block for long or throw (a Qt client posts them on to its own thread). The destructor stops
// the worker: requests not yet handled are dropped unanswered, as when a worker is terminated.
//
//   DetectorWorker worker([&](DetectorReply r) { postToUiThread(std::move(r)); });
//   worker.post(InitRequest{"/path/model.onnx"});           // -> ReadyReply or ErrorReply
//   worker.post(DetectRequest{1, std::move(samples), t0, 0.6, 46.875, 2093.75});  // -> ResultReply
//
// Loading runs beside the worker's loop, so a "detect" that arrives while the model loads is
// answered at once, with no frames, as is any request before a model is loaded or with fewer
// than 256 samples. An engine failure on one request answers it with an ErrorReply carrying its
// id; the worker keeps its model and serves the next request.

#include <functional>
#include <memory>
#include <thread>

#include "core/detect/detector_messages.h"
#include "core/engine/pitch_engine.h"

namespace larkline {

class DetectorWorker {
 public:
  using ReplySink = std::function<void(DetectorReply)>;

  struct Options {
    PitchEngine::Options engine;
  };

  explicit DetectorWorker(ReplySink sink);
  DetectorWorker(ReplySink sink, Options options);
  ~DetectorWorker();
  DetectorWorker(const DetectorWorker&) = delete;
  DetectorWorker& operator=(const DetectorWorker&) = delete;

  void post(DetectorRequest request);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace larkline
