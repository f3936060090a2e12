#pragma once
// The messages between the detector client and the detector worker. Requests move into the
// worker (their sample buffers with them); replies move out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/pitch/pitch_classes.h"
#include "core/values/pitch_frame.h"

namespace larkline {

// Where the model comes from: a file, or its bytes (the executable embeds the model).
using ModelSource = std::variant<std::filesystem::path, std::vector<std::byte>>;

// "init": load the model.
struct InitRequest {
  ModelSource modelUrl;
};

// "detect": analyse one block of 16 kHz mono samples.
struct DetectRequest {
  std::int64_t id = 0;
  std::vector<float> samples;
  double chunkStartTime = 0;  // seconds of input time of the first sample
  double confidenceThreshold = 0;
  double fmin = 0;  // Hz
  double fmax = 0;  // Hz
  // Refine each voiced frame's pitch in the waveform (precise_pitch.h). The worker keeps the
  // previous request's samples, so windows reaching back across this chunk's start can use
  // them when this chunk continues that one.
  bool precise = false;
  // Answer with each frame's class distribution too, for a pitch path decoder downstream.
  bool distributions = false;
};

// A message of any other type; the worker ignores it and answers nothing.
struct OtherRequest {
  std::string type;
};

using DetectorRequest = std::variant<InitRequest, DetectRequest, OtherRequest>;

// "ready": the model is loaded; its pitch classes let a decoder read the distributions.
struct ReadyReply {
  PitchClasses classes;
};

// "error": without id, loading failed; with id, that request failed.
struct ErrorReply {
  std::optional<std::int64_t> id;
  std::string error;
};

// "result": the frames of request `id`, possibly none.
struct ResultReply {
  std::int64_t id = 0;
  std::vector<PitchFrame> frames;
  // With `distributions` asked: frames.size() rows of the model's class count, row u for frame u.
  std::vector<float> probabilities;
};

using DetectorReply = std::variant<ReadyReply, ErrorReply, ResultReply>;

}  // namespace larkline
