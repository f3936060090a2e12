// Where a segmenter loses note F1, clip by clip: true notes missed, notes found that match
// nothing, and of those how many lie near a true note with the wrong MIDI number (within an
// octave's ±12 counted apart) or with the right number but an onset 50-200 ms off; then the
// onset error of every same-number pair within 200 ms (median and quartiles), which shows a
// constant lag if there is one.
//
//   note_errors [--segmenter simple|accurate] [--cache DIR] [--show CLIP] DIR...
//
// --show lists the true and the found notes of one clip; --frames lists its frames too (time,
// MIDI, confidence, voiced, level of the 16 ms around the frame in dB).
//
// The frames of each clip are analysed once and kept in the cache folder (default
// /tmp/larkline-note-frames), keyed by the clip's path, size and time, so that a change to the
// segmenter is measured in seconds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/tools/audio_file_decoder.h"
#include "app/tools/file_analysis.h"
#include "core/notes/find_notes.h"
#include "note_match.h"

namespace fs = std::filesystem;
using larkline::bench::Note;

namespace {

std::vector<larkline::PitchFrame> cachedFrames(const fs::path& wav, std::span<const float> samples,
                                               const std::shared_ptr<const larkline::PitchModel>& model,
                                               const fs::path& cacheDir) {
  const auto stamp = fs::last_write_time(wav).time_since_epoch().count();
  const std::size_t key = std::hash<std::string>{}(
      fs::absolute(wav).string() + ":" + std::to_string(fs::file_size(wav)) + ":" + std::to_string(stamp));
  const fs::path cache = cacheDir / (wav.stem().string() + "-" + std::to_string(key) + ".frames");
  std::vector<larkline::PitchFrame> frames;
  if (std::ifstream in(cache, std::ios::binary); in) {
    std::size_t count = 0;
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    frames.resize(count);
    in.read(reinterpret_cast<char*>(frames.data()),
            static_cast<std::streamsize>(count * sizeof(larkline::PitchFrame)));
    if (in) return frames;
  }
  frames = larkline::analyseFrames(samples, model, {});
  fs::create_directories(cacheDir);
  std::ofstream out(cache, std::ios::binary);
  const std::size_t count = frames.size();
  out.write(reinterpret_cast<const char*>(&count), sizeof count);
  out.write(reinterpret_cast<const char*>(frames.data()),
            static_cast<std::streamsize>(count * sizeof(larkline::PitchFrame)));
  return frames;
}

struct Breakdown {
  std::size_t truth = 0, found = 0, matched = 0;
  std::size_t wrongMidi = 0, octave = 0, offOnset = 0;
  std::vector<double> onsetErrorsMs;
};

Breakdown breakdown(const std::vector<Note>& truth, const std::vector<Note>& found) {
  Breakdown b{.truth = truth.size(), .found = found.size()};
  const larkline::bench::Matching m = larkline::bench::match(truth, found);
  b.matched = static_cast<std::size_t>(m.matched);
  // Unmatched found notes: classify by the nearest true note in time.
  const std::vector<bool>& usedTruth = m.usedTruth;
  const std::vector<bool>& usedFound = m.usedFound;
  for (std::size_t j = 0; j < found.size(); ++j) {
    if (usedFound[j]) continue;
    double best = 1e9;
    std::size_t nearest = truth.size();
    for (std::size_t i = 0; i < truth.size(); ++i) {
      const double d = std::fabs(found[j].onset - truth[i].onset);
      if (!usedTruth[i] && d < best) best = d, nearest = i;
    }
    if (nearest == truth.size()) continue;
    if (best <= 0.05 && found[j].midi != truth[nearest].midi) {
      ++b.wrongMidi;
      if (std::abs(found[j].midi - truth[nearest].midi) % 12 == 0) ++b.octave;
    } else if (best <= 0.2 && found[j].midi == truth[nearest].midi) {
      ++b.offOnset;
    }
  }
  for (const Note& t : truth) {
    double best = 1e9, err = 0;
    for (const Note& n : found) {
      const double d = std::fabs(n.onset - t.onset);
      if (n.midi == t.midi && d < best) best = d, err = n.onset - t.onset;
    }
    if (best <= 0.2) b.onsetErrorsMs.push_back(1000 * err);
  }
  return b;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1)))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string segmenterText = "accurate";
  fs::path cacheDir = fs::temp_directory_path() / "larkline-note-frames";
  std::vector<fs::path> dirs;
  std::string show;  // a clip whose true and found notes are listed
  bool showFrames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--segmenter" && i + 1 < argc) {
      segmenterText = argv[++i];
    } else if (arg == "--show" && i + 1 < argc) {
      show = argv[++i];
    } else if (arg == "--frames" && i + 1 < argc) {
      show = argv[++i];
      showFrames = true;
    } else if (arg == "--cache" && i + 1 < argc) {
      cacheDir = argv[++i];
    } else {
      dirs.emplace_back(arg);
    }
  }
  const auto segmenter = larkline::noteSegmenterFromText(segmenterText);
  if (!segmenter || dirs.empty()) {
    std::fprintf(stderr,
                 "usage: note_errors [--segmenter simple|accurate] [--cache DIR] [--show CLIP | --frames "
                 "CLIP] DIR...\n");
    return 2;
  }
  const larkline::LoadResult loaded =
      larkline::loadToolModel((fs::path(LARKLINE_SHARED_DIR) / "models/swift-f0.onnx").string(), {});
  if (!loaded) {
    std::fprintf(stderr, "model: %s\n", loaded.error.c_str());
    return 1;
  }
  std::printf("%-22s %5s %5s %5s %5s %5s %5s %5s %5s  %s\n", "clip", "F1", "true", "found", "miss", "extra",
              "wrong", "oct", "late", "onset error ms (q25 / median / q75)");
  for (const fs::path& dir : dirs) {
    std::vector<fs::path> clips;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().string().ends_with(".notes.csv")) clips.push_back(entry.path());
    }
    std::sort(clips.begin(), clips.end());
    double sum = 0;
    // Clean, reverb and reverb+noise clips apart (by the name's suffix), and the worst clean clip.
    double groupSum[3] = {0, 0, 0};
    int groupCount[3] = {0, 0, 0};
    double worstClean = 1.0;
    std::vector<double> allErrors, legatoErrors, gapErrors;
    for (const fs::path& truthPath : clips) {
      const std::string file = truthPath.filename().string();
      const std::string name = file.substr(0, file.size() - 10);
      const fs::path wav = dir / (name + ".wav");
      const larkline::DecodeResult decoded = larkline::decodeAudioFile(wav);
      if (!decoded) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), decoded.error.c_str());
        return 1;
      }
      const auto frames = cachedFrames(wav, decoded.audio.samples, loaded.model, cacheDir);
      const larkline::NoteSignal signal{.samples = decoded.audio.samples};
      const auto notes = larkline::findNotes(frames, signal, *segmenter);
      std::vector<Note> found;
      found.reserve(notes.size());
      for (const auto& n : notes) found.push_back({n.startTime, n.pitchMidi});
      // Onset error by kind of onset: after a gap (the previous note ended over 40 ms before)
      // or legato (the pitch changed inside a voiced run).
      for (const Note& t : larkline::bench::readNotes(truthPath, 2)) {
        double best = 1e9;
        std::size_t at = notes.size();
        for (std::size_t j = 0; j < notes.size(); ++j) {
          const double d = std::fabs(notes[j].startTime - t.onset);
          if (notes[j].pitchMidi == t.midi && d < best) best = d, at = j;
        }
        if (best > 0.2) continue;
        const bool legato = at > 0 && notes[at].startTime - notes[at - 1].endTime < 0.04;
        (legato ? legatoErrors : gapErrors).push_back(1000 * (notes[at].startTime - t.onset));
      }
      const std::vector<Note> truth = larkline::bench::readNotes(truthPath, 2);
      if (name == show) {
        for (const Note& t : truth) std::printf("  true  %7.3f %3d\n", t.onset, t.midi);
        for (const auto& f : showFrames ? frames : decltype(frames){}) {
          const auto centre = static_cast<std::ptrdiff_t>(std::lround(f.timestamp * signal.sampleRate));
          const double meanSquare = larkline::signalMeanSquare(signal, centre - 128, 256);
          std::printf("  frame %7.3f %6.2f %4.2f %d %6.1f\n", f.timestamp,
                      f.hz > 0 ? 69.0 + 12.0 * std::log2(f.hz / 440.0) : 0.0, f.confidence, f.voiced ? 1 : 0,
                      meanSquare > 0 ? 10.0 * std::log10(meanSquare) : -120.0);
        }
        for (const auto& n : notes)
          std::printf("  found %7.3f %3d  (%.2f, to %.3f)\n", n.startTime, n.pitchMidi, n.pitchMidiFloat,
                      n.endTime);
      }
      const Breakdown b = breakdown(truth, found);
      const double f1 = 2.0 * static_cast<double>(b.matched) / static_cast<double>(b.truth + b.found);
      sum += f1;
      const int group = name.ends_with("_noisy") ? 2 : name.ends_with("_rev") ? 1 : 0;
      groupSum[group] += f1;
      ++groupCount[group];
      if (group == 0) worstClean = std::min(worstClean, f1);
      allErrors.insert(allErrors.end(), b.onsetErrorsMs.begin(), b.onsetErrorsMs.end());
      std::printf("%-22s %5.2f %5zu %5zu %5zu %5zu %5zu %5zu %5zu  %+4.0f / %+4.0f / %+4.0f\n", name.c_str(),
                  f1, b.truth, b.found, b.truth - b.matched, b.found - b.matched, b.wrongMidi, b.octave,
                  b.offOnset, quantile(b.onsetErrorsMs, 0.25), quantile(b.onsetErrorsMs, 0.5),
                  quantile(b.onsetErrorsMs, 0.75));
    }
    std::printf(
        "%-22s %5.2f over %zu clips; onset error of same-number pairs within 200 ms: %+.0f / %+.0f / "
        "%+.0f ms\n",
        dir.filename().string().c_str(), clips.empty() ? 0.0 : sum / static_cast<double>(clips.size()),
        clips.size(), quantile(allErrors, 0.25), quantile(allErrors, 0.5), quantile(allErrors, 0.75));
    std::printf(
        "%-22s onset error after a gap (%zu): %+.0f / %+.0f / %+.0f ms, legato (%zu): %+.0f / %+.0f / %+.0f "
        "ms\n",
        "", gapErrors.size(), quantile(gapErrors, 0.25), quantile(gapErrors, 0.5), quantile(gapErrors, 0.75),
        legatoErrors.size(), quantile(legatoErrors, 0.25), quantile(legatoErrors, 0.5),
        quantile(legatoErrors, 0.75));
    const auto mean = [&](int g) { return groupCount[g] > 0 ? groupSum[g] / groupCount[g] : NAN; };
    std::printf(
        "%-22s clean %.2f (worst %.2f), reverb %.2f, reverb+noise %.2f, reverb and noise together %.2f\n", "",
        mean(0), worstClean, mean(1), mean(2),
        groupCount[1] + groupCount[2] > 0 ? (groupSum[1] + groupSum[2]) / (groupCount[1] + groupCount[2])
                                          : NAN);
  }
  return 0;
}
