/*
 * Decodes a sound file, detects its pitch frame by frame and cuts the frames into notes, ending in
 * either a usable guide or an error text. A second function wraps this in a callable that loads
 * the model anew at each call, so its holder needs to keep nothing but the callable.
 */
#include "app/tools/audio_guide_reader.h"

#include <type_traits>
#include <variant>

#include "app/tools/audio_file_decoder.h"
#include "app/tools/file_analysis.h"
#include "core/notes/find_notes.h"

namespace larkline {

AudioGuide readAudioGuide(const std::filesystem::path& path, const std::shared_ptr<const PitchModel>& model,
                          GuideUse use) {
  // With ScoredOnly sourceRateSamples stays empty, so the guide then carries notes and a sample
  // rate but no sound.
  DecodeResult decoded = decodeAudioFile(path, {.keepSourceRate = use == GuideUse::Played});
  if (!decoded) return {.error = decoded.error};
  const std::vector<float>& analysed = decoded.audio.samples;  // 16 kHz, as the engine hears it
  AudioGuide guide;
  const std::vector<PitchFrame> frames = analyseFrames(analysed, model, {});
  for (const NoteSegment& n : findNotes(frames, {.samples = analysed}, NoteSegmenter::Accurate)) {
    guide.notes.push_back({.onset = n.startTime, .offset = n.endTime, .midi = n.pitchMidi});
  }
  if (guide.notes.empty()) {
    guide.error = path.string() + ": the guide has no sung or played notes";
    return guide;
  }
  guide.samples = std::move(decoded.audio.sourceRateSamples);
  guide.sampleRate = decoded.audio.sourceRate;
  return guide;
}

std::function<AudioGuide(const std::string&)> audioGuideReaderFor(ModelSource source) {
  // Copies of the returned function share one immutable source, so the bytes of a built-in model
  // are not duplicated with each copy.
  return [source = std::make_shared<const ModelSource>(std::move(source))](const std::string& path) {
    const LoadResult loaded = std::visit(
        [](const auto& from) {
          if constexpr (std::is_same_v<std::decay_t<decltype(from)>, std::filesystem::path>) {
            return PitchModel::loadFile(from);
          } else {
            return PitchModel::load(from);
          }
        },
        *source);
    if (!loaded) return AudioGuide{.error = "model: " + loaded.error};
    return readAudioGuide(path, loaded.model, GuideUse::Played);
  };
}

}  // namespace larkline
