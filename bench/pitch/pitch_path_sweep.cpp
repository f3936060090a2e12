// Parameter sweep of the pitch path decoder on the shared melodies: for each setting, the
// outlier frames, frame accuracy and voiced recall inside notes (live lag and whole phrases),
// and how often the live path agrees with the whole-phrase one. Prints one row per setting.
//
//   build/release/bench/pitch/pitch_path_sweep
//   build/release/bench/pitch/pitch_path_sweep DIR   every clip of DIR (NAME.wav + NAME.notes.csv,
//                                                   as bench/melodies/make_clips.py writes them),
//                                                   raw frames against the default settings only
//   build/release/bench/pitch/pitch_path_sweep --offsets
//                                                   the shared melodies with the chunk grid moved by
//                                                   every eighth of a chunk, as a live take falls on
//                                                   it anywhere: outliers left per setting
//   build/release/bench/pitch/pitch_path_sweep --where
//                                                   the same takes with the default settings: every
//                                                   frame that decoding moves by over half a semitone
//   build/release/bench/pitch/pitch_path_sweep --fine-offsets | --fine-where
//                                                   the same with the grid moved every 32 samples
//                                                   (64 placements per melody)
//   build/release/bench/pitch/pitch_path_sweep --probe CLIP PAD FROM TO
//                                                   a shared melody (or CLIP as a path without
//                                                   ".wav") after PAD samples of silence: per frame
//                                                   from FROM to TO s its truth, confidence, peak
//                                                   class and mass around it, the mass an octave
//                                                   below and above, and raw, live and whole pitch
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "melody_posteriors.h"

using namespace larkline;
using namespace larkline::melodies;

namespace {

void printScores(const char* what, const TrackScore& s) {
  std::printf("  %-6s out %3zu acc %.3f rec %.3f", what, s.outliers, s.accuracy, s.voicedRecall);
}

// Raw frames against live (lag 4) and whole-phrase decoding with the default settings, a line
// per clip, then the totals the smoothing is judged by.
int compareOnClips(const std::filesystem::path& dir, double threshold) {
  std::vector<std::filesystem::path> bases;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".notes.csv")) bases.push_back(dir / name.substr(0, name.size() - 10));
  }
  std::sort(bases.begin(), bases.end());
  std::size_t rawOutliers = 0, liveOutliers = 0, wholeOutliers = 0;
  double worstAccuracyLoss = -1.0, worstRecallLoss = -1.0;
  for (const auto& base : bases) {
    const MelodyPosteriors m = analyseMelodyAt(base.string(), base.filename().string(), threshold);
    PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4};
    const TrackScore raw = scoreTrack(m.frames, m.notes);
    const TrackScore live = scoreTrack(decodeMelody(m, o), m.notes);
    o.lagFrames = kWholePhraseLag;
    const TrackScore whole = scoreTrack(decodeMelody(m, o), m.notes);
    std::printf("%-24s", m.clip.c_str());
    printScores("raw", raw);
    printScores("live", live);
    printScores("whole", whole);
    std::printf("\n");
    rawOutliers += raw.outliers;
    liveOutliers += live.outliers;
    wholeOutliers += whole.outliers;
    for (const TrackScore& s : {live, whole}) {
      worstAccuracyLoss = std::max(worstAccuracyLoss, raw.accuracy - s.accuracy);
      worstRecallLoss = std::max(worstRecallLoss, raw.voicedRecall - s.voicedRecall);
    }
  }
  std::printf("outliers raw %zu, live %zu, whole %zu; worst accuracy loss %+.3f, worst recall loss %+.3f\n",
              rawOutliers, liveOutliers, wholeOutliers, worstAccuracyLoss, worstRecallLoss);
  return 0;
}

// A live take meets the chunk grid at any sample: the same melodies padded by 0..7/8 chunk.
std::vector<MelodyPosteriors> offsetTakes(double threshold, std::size_t step) {
  std::vector<MelodyPosteriors> takes;
  for (const char* clip : {"choir_aahs", "voice_oohs", "flute"}) {
    for (std::size_t pad = 0; pad < 2048; pad += step)
      takes.push_back(analysePaddedMelody(clip, pad, threshold));
  }
  return takes;
}

int compareOnOffsets(double threshold, std::size_t step) {
  const std::vector<MelodyPosteriors> takes = offsetTakes(threshold, step);
  std::size_t raw = 0;
  for (const auto& m : takes) raw += scoreTrack(m.frames, m.notes).outliers;
  std::printf("raw outliers over %zu takes: %zu\n", takes.size(), raw);
  for (const std::size_t span : {std::size_t{0}, std::size_t{2}}) {
    for (const double sigma : {60.0, 100.0}) {
      for (const double leap : {6.0, 8.0}) {
        for (const double bridge : {100.0, 1e9}) {
          std::size_t live = 0, whole = 0;
          double worstLiveLoss = -1, worstWholeLoss = -1, worstRecall = -1;
          std::string where;
          for (const auto& m : takes) {
            PitchPathOptions o{.confidenceThreshold = threshold,
                               .sigmaCents = sigma,
                               .leapCost = leap,
                               .lagFrames = 4,
                               .bridgeCents = bridge,
                               .emissionSpanClasses = span};
            const TrackScore r = scoreTrack(m.frames, m.notes);
            const TrackScore l = scoreTrack(decodeMelody(m, o), m.notes);
            o.lagFrames = kWholePhraseLag;
            const TrackScore w = scoreTrack(decodeMelody(m, o), m.notes);
            live += l.outliers;
            whole += w.outliers;
            if (l.outliers > 0) where += " " + m.clip;
            worstLiveLoss = std::max(worstLiveLoss, r.accuracy - l.accuracy);
            worstWholeLoss = std::max(worstWholeLoss, r.accuracy - w.accuracy);
            worstRecall =
                std::max({worstRecall, r.voicedRecall - l.voicedRecall, r.voicedRecall - w.voicedRecall});
          }
          std::printf(
              "span%zu s%3.0f leap%4.1f b%5.0f outliers live %2zu whole %2zu  worst accuracy loss live %+.3f "
              "whole %+.3f recall %+.3f %s\n",
              span, sigma, leap, bridge, live, whole, worstLiveLoss, worstWholeLoss, worstRecall,
              where.c_str());
        }
      }
    }
  }
  return 0;
}

// Every frame that live or whole-phrase decoding moves by over half a semitone, with its truth.
int whereOnOffsets(double threshold, std::size_t step) {
  for (const MelodyPosteriors& m : offsetTakes(threshold, step)) {
    PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4};
    const auto live = decodeMelody(m, o);
    o.lagFrames = kWholePhraseLag;
    const auto whole = decodeMelody(m, o);
    const TrackScore r = scoreTrack(m.frames, m.notes), l = scoreTrack(live, m.notes),
                     w = scoreTrack(whole, m.notes);
    std::printf("%s raw acc %.4f n=%zu live %.4f whole %.4f out %zu/%zu/%zu\n", m.clip.c_str(), r.accuracy,
                m.frames.size(), l.accuracy, w.accuracy, r.outliers, l.outliers, w.outliers);
    for (std::size_t i = 0; i < live.size(); ++i) {
      int truth = 0;
      for (const auto& n : m.notes)
        if (m.frames[i].timestamp >= n.onset && m.frames[i].timestamp <= n.offset) truth = n.midi;
      const auto show = [&](const PitchFrame& f) { return f.voiced ? midiOf(f.hz) : 0.0; };
      const bool diff = std::abs(show(live[i]) - show(m.frames[i])) > 0.5 ||
                        std::abs(show(whole[i]) - show(m.frames[i])) > 0.5;
      if (diff)
        std::printf("   t %.3f true %d raw %.2f c%.2f live %.2f whole %.2f\n", m.frames[i].timestamp, truth,
                    show(m.frames[i]), m.frames[i].confidence, show(live[i]), show(whole[i]));
    }
  }
  return 0;
}

// The model's answers around one place in one take, beside what the two decoders make of them.
int probeTake(double threshold, const std::string& clip, std::size_t pad, double from, double to) {
  const std::string base =
      clip.find('/') != std::string::npos ? clip : testing::sharedPath("testdata/melodies/" + clip);
  const std::vector<float> samples = testing::read16kMono(base + ".wav");
  std::vector<float> padded(pad, 0.0F);
  padded.insert(padded.end(), samples.begin(), samples.end());
  const std::vector<TrueNote> notes = readNotes(base + ".notes.csv");
  const MelodyPosteriors m = analyseSamples(clip, padded, {}, threshold);
  PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4};
  const auto live = decodeMelody(m, o);
  o.lagFrames = kWholePhraseLag;
  const auto whole = decodeMelody(m, o);
  constexpr std::ptrdiff_t kOctave = 36;  // classes
  const auto mass = [](const std::vector<float>& p, std::ptrdiff_t c) {
    double sum = 0;
    for (std::ptrdiff_t k = c - 2; k <= c + 2; ++k)
      if (k >= 0 && k < static_cast<std::ptrdiff_t>(p.size())) sum += p[static_cast<std::size_t>(k)];
    return sum;
  };
  const auto show = [](const PitchFrame& f) { return f.voiced ? midiOf(f.hz) : 0.0; };
  for (std::size_t i = 0; i < m.frames.size(); ++i) {
    const double t = m.frames[i].timestamp - static_cast<double>(pad) / 16000.0;
    if (t < from || t > to) continue;
    int truth = 0;
    for (const auto& n : notes)
      if (t >= n.onset && t <= n.offset) truth = n.midi;
    const auto& p = m.probabilities[i];
    const std::ptrdiff_t peak = std::max_element(p.begin(), p.end()) - p.begin();
    std::printf(
        "t %.3f true %2d c%.2f peak %3td p %.2f mass %.2f below %.3f above %.3f | raw %5.2f live %5.2f "
        "whole %5.2f\n",
        t, truth, m.frames[i].confidence, peak, p[static_cast<std::size_t>(peak)], mass(p, peak),
        mass(p, peak - kOctave), mass(p, peak + kOctave), show(m.frames[i]), show(live[i]), show(whole[i]));
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  constexpr double kThreshold = 0.4;
  if (argc > 1 && std::string(argv[1]) == "--offsets") return compareOnOffsets(kThreshold, 256);
  // Every 32 samples: the placements a live take meets between the eighths of a chunk.
  if (argc > 1 && std::string(argv[1]) == "--fine-offsets") return compareOnOffsets(kThreshold, 32);
  if (argc > 1 && std::string(argv[1]) == "--where") return whereOnOffsets(kThreshold, 256);
  if (argc > 1 && std::string(argv[1]) == "--fine-where") return whereOnOffsets(kThreshold, 32);
  if (argc > 5 && std::string(argv[1]) == "--probe")
    return probeTake(kThreshold, argv[2], std::stoul(argv[3]), std::stod(argv[4]), std::stod(argv[5]));
  if (argc > 1) return compareOnClips(argv[1], kThreshold);
  std::vector<MelodyPosteriors> melodies;
  for (const char* clip : {"choir_aahs", "voice_oohs", "flute"})
    melodies.push_back(analyseMelody(clip, kThreshold));

  std::printf("%-28s", "raw frames");
  for (const auto& m : melodies) {
    const TrackScore s = scoreTrack(m.frames, m.notes);
    std::printf(" | %-10s out %3zu acc %.3f rec %.3f", m.clip.c_str(), s.outliers, s.accuracy,
                s.voicedRecall);
  }
  std::printf("\n");
  for (const double sigma : {30.0, 60.0, 100.0}) {
    for (const double maxStep : {200.0, 300.0, 500.0}) {
      for (const double leap : {4.0, 6.0, 8.0, 11.0, 15.0}) {
        std::printf("s%3.0f m%3.0f leap%4.1f        ", sigma, maxStep, leap);
        double worstAgreement = 1.0;
        std::size_t frames = 0;
        double agreeing = 0;
        for (const auto& m : melodies) {
          PitchPathOptions o{.confidenceThreshold = kThreshold,
                             .sigmaCents = sigma,
                             .maxStepCents = maxStep,
                             .leapCost = leap,
                             .lagFrames = 4};
          const auto live = decodeMelody(m, o);
          o.lagFrames = kWholePhraseLag;
          const auto whole = decodeMelody(m, o);
          const TrackScore l = scoreTrack(live, m.notes), w = scoreTrack(whole, m.notes);
          const double agree = agreement(live, whole);
          worstAgreement = std::min(worstAgreement, agree);
          agreeing += agree * static_cast<double>(live.size());
          frames += live.size();
          std::printf(" | out %2zu/%2zu acc %.3f/%.3f rec %.3f", l.outliers, w.outliers, l.accuracy,
                      w.accuracy, w.voicedRecall);
        }
        std::printf(" | agree %.4f (worst %.4f)\n", agreeing / static_cast<double>(frames), worstAgreement);
      }
    }
  }
  return 0;
}
