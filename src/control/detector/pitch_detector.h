#pragma once
// What the monitor controller needs of pitch detection: the port that DetectorClient
// implements and that controller tests fake.
//
// Interface thread only; every coroutine resumes on the interface thread.
//
//   if (const WarmupOutcome ready = co_await detector.warmup(); !ready) status(ready.error);
//   detector.setOptions({.confidenceThreshold = 0.4});
//   if (!detector.isBusy()) frames = (co_await detector.detect(chunk, t0)).frames;
#include <QCoroTask>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/pitch/pitch_classes.h"
#include "core/values/pitch_frame.h"

namespace larkline {

// Voicing rule of each request. The defaults are the detector's own; the controller sets
// the confidence threshold from the shared state before every request.
struct DetectorOptions {
  double confidenceThreshold = 0.6;
  double fmin = 46.875;        // lowest class centre of the model, Hz
  double fmax = 2093.75;       // highest class centre of the model, Hz
  bool precise = false;        // refine voiced frames in the waveform (the worker's precise pitch)
  bool distributions = false;  // answer with each frame's class distribution (for smoothing)
};

// A partial options record: unset fields keep their current value.
struct DetectorOptionsUpdate {
  std::optional<double> confidenceThreshold;
  std::optional<double> fmin;
  std::optional<double> fmax;
  std::optional<bool> precise;
  std::optional<bool> distributions;
};

// One chunk's answer: its frames and, when asked for, their class distributions (one row of
// classes().count() values per frame; empty when not asked for or not available).
struct Detection {
  std::vector<PitchFrame> frames;
  std::vector<float> probabilities;
};

struct WarmupOutcome {
  std::string error;  // empty when the model is loaded
  explicit operator bool() const { return error.empty(); }
};

class PitchDetector {
 public:
  virtual ~PitchDetector() = default;

  // Loads the model once. Concurrent calls share one load; a finished load, good or failed,
  // is never repeated, so after a failure every call fails at once with the same text.
  virtual QCoro::Task<WarmupOutcome> warmup() = 0;
  virtual void setOptions(const DetectorOptionsUpdate& update) = 0;
  virtual const DetectorOptions& options() const = 0;
  // True from a detect until no request is outstanding.
  virtual bool isBusy() const = 0;
  // Frames for the samples (copied before the call returns; the caller keeps its array).
  // Never fails: a failed request yields no frames.
  virtual QCoro::Task<Detection> detect(std::span<const float> samples, double chunkStartTime) = 0;
  // The model's pitch classes once warmed up (no classes before).
  virtual const PitchClasses& classes() const = 0;
};

}  // namespace larkline
