#pragma once
// The shared melody clips run through the engine chunk by chunk, with each frame's class
// distribution and the clip's true notes: the material for measuring a pitch path decoder.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.h"
#include "core/detect/frames_from_outputs.h"
#include "core/engine/pitch_engine.h"
#include "core/pitch/pitch_path_decoder.h"
#include "core/pitch/precise_pitch.h"
#include "test_data.h"

namespace larkline::melodies {

struct TrueNote {
  double onset = 0, offset = 0;
  int midi = 0;
};

struct MelodyPosteriors {
  std::string clip;
  std::vector<PitchFrame> frames;
  std::vector<std::vector<float>> probabilities;
  std::vector<TrueNote> notes;
  std::vector<float> samples;  // the 16 kHz signal the frames were analysed from
};

inline std::shared_ptr<const PitchModel> sharedModel() {
  static const auto loaded = PitchModel::loadFile(testing::modelPath());
  return loaded.model;
}

inline std::vector<TrueNote> readNotes(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  std::vector<TrueNote> notes;
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream row(line);
    TrueNote note;
    if (row >> note.onset >> note.offset >> note.midi) notes.push_back(note);
  }
  return notes;
}

// Any 16 kHz clip with its true notes, chunk by chunk as the monitor sends it.
inline MelodyPosteriors analyseSamples(const std::string& clip, std::span<const float> samples,
                                       std::vector<TrueNote> notes, double threshold) {
  PitchEngine engine(sharedModel());
  MelodyPosteriors out{clip, {}, {}, std::move(notes), {samples.begin(), samples.end()}};
  constexpr std::size_t kChunk = 2048;
  std::vector<float> hz(kChunk / 256), confidence(kChunk / 256);
  for (std::size_t at = 0; at + kChunk <= samples.size(); at += kChunk) {
    if (!engine.analyze(samples.subspan(at, kChunk), hz, confidence).ok()) continue;
    const auto frames =
        framesFromOutputs(hz, confidence, static_cast<double>(at) / 16000.0, threshold, 0.0, 1e9);
    for (std::size_t u = 0; u < frames.size(); ++u) {
      const auto p = engine.classProbabilities(u);
      out.frames.push_back(frames[u]);
      out.probabilities.emplace_back(p.begin(), p.end());
    }
  }
  return out;
}

// `base` is the clip's path without ".wav" / ".notes.csv".
inline MelodyPosteriors analyseMelodyAt(const std::string& base, const std::string& clip, double threshold) {
  return analyseSamples(clip, testing::read16kMono(base + ".wav"), readNotes(base + ".notes.csv"), threshold);
}

inline MelodyPosteriors analyseMelody(const std::string& clip, double threshold) {
  return analyseMelodyAt(testing::sharedPath("testdata/melodies/" + clip), clip, threshold);
}

// A shared melody as a live take that meets the chunk grid `pad` samples into a chunk: the clip
// after pad samples of silence, its true notes moved with it. Named "clip+pad".
inline MelodyPosteriors analysePaddedMelody(const std::string& clip, std::size_t pad, double threshold) {
  const std::string base = testing::sharedPath("testdata/melodies/" + clip);
  const std::vector<float> samples = testing::read16kMono(base + ".wav");
  std::vector<float> padded(pad, 0.0F);
  padded.insert(padded.end(), samples.begin(), samples.end());
  std::vector<TrueNote> notes = readNotes(base + ".notes.csv");
  for (TrueNote& n : notes) {
    n.onset += static_cast<double>(pad) / 16000.0;
    n.offset += static_cast<double>(pad) / 16000.0;
  }
  return analyseSamples(clip + "+" + std::to_string(pad), padded, notes, threshold);
}

inline std::vector<PitchFrame> decodeMelody(const MelodyPosteriors& m, const PitchPathOptions& options) {
  PitchPathDecoder decoder(PitchClasses::fromModel(sharedModel()->weights()), options);
  std::vector<PitchFrame> out;
  out.reserve(m.frames.size());
  for (std::size_t i = 0; i < m.frames.size(); ++i) decoder.push(m.frames[i], m.probabilities[i], out);
  decoder.flush(out);
  return out;
}

// The frames as `analyze` gives them with precise pitch on: every voiced frame refined in the
// whole signal (after decoding, when decoding).
inline std::vector<PitchFrame> refinedInFile(std::vector<PitchFrame> frames, const MelodyPosteriors& m) {
  refineVoicedFrames(frames, m.samples, 0.0);
  return frames;
}

// The frames as the monitor's detector worker refines them: chunk by chunk, each window seeing
// the chunk and the one before it.
inline std::vector<PitchFrame> refinedLive(std::vector<PitchFrame> frames, const MelodyPosteriors& m) {
  constexpr std::size_t kChunk = 2048, kFramesPerChunk = kChunk / 256;
  for (std::size_t first = 0; first < frames.size(); first += kFramesPerChunk) {
    const auto chunk = static_cast<std::size_t>(std::lround(frames[first].timestamp * 16000.0)) / kChunk;
    const std::size_t from = chunk > 0 ? (chunk - 1) * kChunk : 0;
    const std::size_t to = std::min(m.samples.size(), (chunk + 1) * kChunk);
    const std::size_t count = std::min(kFramesPerChunk, frames.size() - first);
    refineVoicedFrames(std::span(frames).subspan(first, count), std::span(m.samples).subspan(from, to - from),
                       static_cast<double>(from) / 16000.0);
  }
  return frames;
}

// The live path with precise pitch: the worker refines, the decoder keeps a refined pitch on a
// frame's own peak, and the frames whose pitch the decoder made are refined after it (their
// windows lie in the two chunks the monitor keeps).
inline std::vector<PitchFrame> decodeRefinedLive(const MelodyPosteriors& m, const PitchPathOptions& options) {
  MelodyPosteriors refined{m.clip, refinedLive(m.frames, m), m.probabilities, {}, {}};
  std::vector<PitchFrame> decoded = decodeMelody(refined, options);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const PitchFrame& answered = refined.frames[i];
    if (decoded[i].voiced && (!answered.voiced || decoded[i].hz != answered.hz))
      refineVoicedFrames(std::span(decoded).subspan(i, 1), m.samples, 0.0);
  }
  return decoded;
}

struct TrackScore {
  std::size_t outliers = 0;
  double accuracy = 0;      // voiced frames inside notes within 50 cents of the note
  double voicedRecall = 0;  // voiced frames inside notes / frames inside notes
};

inline double midiOf(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

inline TrackScore scoreTrack(const std::vector<PitchFrame>& frames, const std::vector<TrueNote>& notes) {
  TrackScore s;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (!frames[i].voiced) continue;
    std::vector<double> around;
    for (std::size_t j = i >= 3 ? i - 3 : 0; j <= std::min(frames.size() - 1, i + 3); ++j)
      if (frames[j].voiced) around.push_back(midiOf(frames[j].hz));
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2),
                     around.end());
    if (std::abs(midiOf(frames[i].hz) - around[around.size() / 2]) > 3.0) ++s.outliers;
  }
  std::size_t inside = 0, voiced = 0, right = 0;
  for (const auto& f : frames) {
    for (const auto& n : notes) {
      if (f.timestamp < n.onset || f.timestamp > n.offset) continue;
      ++inside;
      if (f.voiced) {
        ++voiced;
        if (std::abs(midiOf(f.hz) - n.midi) <= 0.5) ++right;
      }
      break;
    }
  }
  s.accuracy = voiced ? static_cast<double>(right) / static_cast<double>(voiced) : 0.0;
  s.voicedRecall = inside ? static_cast<double>(voiced) / static_cast<double>(inside) : 0.0;
  return s;
}

// Share of frames on which two decodings agree: the same voicing and, when voiced, pitches
// within 25 cents (less than one class apart).
inline double agreement(const std::vector<PitchFrame>& a, const std::vector<PitchFrame>& b) {
  std::size_t same = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    same += a[i].voiced == b[i].voiced &&
            (!a[i].voiced || std::abs(1200.0 * std::log2(a[i].hz / b[i].hz)) < 25.0);
  return a.empty() ? 1.0 : static_cast<double>(same) / static_cast<double>(a.size());
}

}  // namespace larkline::melodies
