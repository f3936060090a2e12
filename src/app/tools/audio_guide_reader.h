#pragma once
// Turns an audio file into a guide melody (errors name the file): decoded to 16 kHz mono, analysed by the
// engine as `analyze` does and cut into notes by the accurate segmenter; the sound kept for playing
// is the file's mono mix at its own rate. What `score --guide` and the window's audio guides share.
//
// Any thread; it takes seconds for a long file, so the window calls it off the interface thread.
//
//   const AudioGuide guide = readAudioGuide("teacher.flac", model, GuideUse::Played);
//   if (!guide.error.empty()) refuse(guide.error);  // unreadable, or no sung or played notes
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/detect/detector_messages.h"
#include "core/engine/pitch_model.h"
#include "core/guide/audio_guide.h"

namespace larkline {

// Whether the guide is to be played (its sound kept) or only scored against (notes alone).
enum class GuideUse { Played, ScoredOnly };

AudioGuide readAudioGuide(const std::filesystem::path& path, const std::shared_ptr<const PitchModel>& model,
                          GuideUse use);

// readAudioGuide with the model from `source`, loaded for each file on the caller's thread (the
// model is small; nothing is shared between threads reading at once).
std::function<AudioGuide(const std::string&)> audioGuideReaderFor(ModelSource source);

}  // namespace larkline
