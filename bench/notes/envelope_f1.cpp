// Note F1 of the accurate segmenter on the shared melodies when it reads the level from the
// samples (as `larkline analyze` does) and from the 2 ms level blocks a live take keeps
// (as the window does): the two should find the same notes.
//
//   envelope_f1 [MELODY_DIR]    prints one line per clip, then the means
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/tools/audio_file_decoder.h"
#include "app/tools/file_analysis.h"
#include "core/notes/find_notes.h"
#include "core/notes/level_envelope.h"
#include "core/notes/notes_report.h"
#include "core/signal/signal_contract.h"
#include "note_match.h"

namespace fs = std::filesystem;
using larkline::bench::f1;
using larkline::bench::Note;
using larkline::bench::readNotes;

namespace {

// Onsets and MIDI numbers as the notes report writes them (the measured note).
std::vector<Note> asNotes(std::span<const larkline::PitchFrame> frames,
                          const std::vector<larkline::NoteSegment>& segments,
                          const larkline::NoteSignal& signal) {
  std::vector<Note> notes;
  for (const auto& row : larkline::measureNotes(frames, segments, {}, signal))
    notes.push_back({row.onset, row.midi});
  return notes;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(LARKLINE_SHARED_DIR) / "testdata/melodies";
  const larkline::LoadResult model =
      larkline::loadToolModel((fs::path(LARKLINE_SHARED_DIR) / "models/swift-f0.onnx").string(), {});
  if (!model) {
    std::cerr << model.error << "\n";
    return 1;
  }
  std::vector<fs::path> clips;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().string().ends_with(".notes.csv")) clips.push_back(entry.path());
  }
  std::sort(clips.begin(), clips.end());
  double sumSamples = 0;
  double sumBlocks = 0;
  for (const fs::path& truthPath : clips) {
    const std::string file = truthPath.filename().string();
    const std::string name = file.substr(0, file.size() - 10);
    const larkline::DecodeResult decoded = larkline::decodeAudioFile(dir / (name + ".wav"));
    if (!decoded) {
      std::cerr << name << ": " << decoded.error << "\n";
      return 1;
    }
    const std::vector<float>& samples = decoded.audio.samples;
    const auto frames = larkline::analyseFrames(samples, model.model, {});
    // Fed chunk by chunk, as the monitor controller feeds the take.
    larkline::LevelEnvelope envelope;
    for (std::size_t at = 0; at < samples.size(); at += larkline::kChunkLength) {
      envelope.append(
          std::span<const float>(samples).subspan(at, std::min(larkline::kChunkLength, samples.size() - at)));
    }
    const auto truth = readNotes(truthPath, 2);
    const larkline::NoteSignal sampleSignal{.samples = samples};
    const larkline::NoteSignal blockSignal = envelope.signal(0.0);
    const auto fromSamples = larkline::findNotes(frames, sampleSignal, larkline::NoteSegmenter::Accurate);
    const auto fromBlocks = larkline::findNotes(frames, blockSignal, larkline::NoteSegmenter::Accurate);
    double lagSamples = 0;
    double lagBlocks = 0;
    const double a = f1(truth, asNotes(frames, fromSamples, sampleSignal), lagSamples);
    const double b = f1(truth, asNotes(frames, fromBlocks, blockSignal), lagBlocks);
    sumSamples += a;
    sumBlocks += b;
    // How far apart the onsets are when both found as many notes.
    double maxShiftMs = 0;
    for (std::size_t i = 0; i < fromSamples.size() && fromSamples.size() == fromBlocks.size(); ++i) {
      maxShiftMs = std::max(maxShiftMs, 1000 * std::fabs(fromSamples[i].startTime - fromBlocks[i].startTime));
    }
    std::printf(
        "%-12s samples F1 %.3f (%zu notes, lag %+.0f ms)  blocks F1 %.3f (%zu notes, lag %+.0f ms)"
        "  largest onset shift %.1f ms\n",
        name.c_str(), a, fromSamples.size(), lagSamples, b, fromBlocks.size(), lagBlocks, maxShiftMs);
  }
  const auto n = static_cast<double>(clips.size());
  std::printf("mean         samples F1 %.3f  blocks F1 %.3f over %zu clips\n", sumSamples / n, sumBlocks / n,
              clips.size());
  return 0;
}
