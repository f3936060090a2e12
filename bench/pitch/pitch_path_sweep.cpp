// Parameter sweep of the pitch path decoder on the shared melodies: for each setting, the
// outlier frames, frame accuracy and voiced recall inside notes (live lag and whole phrases),
// and how often the live path agrees with the whole-phrase one. Prints one row per setting.
//
//   build/release/bench/pitch/pitch_path_sweep
//   build/release/bench/pitch/pitch_path_sweep DIR   every clip of DIR (NAME.wav + NAME.notes.csv,
//                                                   as bench/melodies/make_clips.py writes them),
//                                                   raw frames against the default settings only,
//                                                   with the model's pitches and with precise pitch
//   build/release/bench/pitch/pitch_path_sweep --bridging [DIR...]
//                                                   the share of evidence a bridged dip must hold
//                                                   inside a note, on the shared melodies, the fine
//                                                   chunk-offset grid and the clips of each DIR
//   build/release/bench/pitch/pitch_path_sweep --explain DIR NAME | --explain CLIP PAD
//                                                   where smoothing gains and loses frame accuracy,
//                                                   frame by frame: the clips of DIR whose name holds
//                                                   NAME, or a shared melody after PAD samples
//   build/release/bench/pitch/pitch_path_sweep --arrivals DIR
//                                                   per instrument of DIR's clips, how late a note
//                                                   after a change is first heard at its pitch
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
#include <map>
#include <optional>

#include "core/signal/signal_contract.h"
#include "melody_posteriors.h"

using namespace larkline;
using namespace larkline::melodies;

namespace {

// The clips of `dir` whose name holds `filter`, in name order.
std::vector<MelodyPosteriors> clipsOf(const std::filesystem::path& dir, double threshold,
                                      const std::string& filter = "") {
  std::vector<std::filesystem::path> bases;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".notes.csv") && name.find(filter) != std::string::npos)
      bases.push_back(dir / name.substr(0, name.size() - 10));
  }
  std::sort(bases.begin(), bases.end());
  std::vector<MelodyPosteriors> clips;
  clips.reserve(bases.size());
  for (const auto& base : bases)
    clips.push_back(analyseMelodyAt(base.string(), base.filename().string(), threshold));
  return clips;
}

struct SetFigures {
  std::size_t raw = 0, live = 0, whole = 0;  // outliers
  double liveLoss = -1, wholeLoss = -1, recallLoss = -1;
  std::string worstLive, worstWhole;

  void add(const TrackScore& r, const TrackScore& l, const TrackScore& w, const std::string& clip) {
    raw += r.outliers;
    live += l.outliers;
    whole += w.outliers;
    if (r.accuracy - l.accuracy > liveLoss) {
      liveLoss = r.accuracy - l.accuracy;
      worstLive = clip;
    }
    if (r.accuracy - w.accuracy > wholeLoss) {
      wholeLoss = r.accuracy - w.accuracy;
      worstWhole = clip;
    }
    recallLoss = std::max({recallLoss, r.voicedRecall - l.voicedRecall, r.voicedRecall - w.voicedRecall});
  }

  void print(const char* what) const {
    std::printf(
        "   %-8s outliers %3zu -> live %3zu whole %3zu; worst accuracy loss live %+.4f (%s) whole %+.4f "
        "(%s); "
        "recall %+.4f\n",
        what, raw, live, whole, liveLoss, worstLive.c_str(), wholeLoss, worstWhole.c_str(), recallLoss);
  }
};

void printScores(const char* what, const TrackScore& s) {
  std::printf("  %-6s out %3zu acc %.3f rec %.3f", what, s.outliers, s.accuracy, s.voicedRecall);
}

// Raw frames against live (lag 4) and whole-phrase decoding with the default settings, a line
// per clip, then the totals the smoothing is judged by; first with the model's pitches, then
// with precise pitch on, as the program runs by default: `analyze` refines every voiced frame
// after decoding, the monitor's worker refines before it (a frame the live path leaves on its
// own peak keeps the refined pitch). Live is judged against `analyze` without smoothing, and
// with precise pitch also against the monitor without smoothing, whose worker refines each frame
// with no samples after its chunk: a frame near a chunk's end may read otherwise than in the file,
// with or without smoothing.
int compareOnClips(const std::filesystem::path& dir, double threshold) {
  const std::vector<MelodyPosteriors> clips = clipsOf(dir, threshold);
  for (const bool precise : {false, true}) {
    std::printf("%s\n", precise ? "precise pitch (the default)" : "model pitch (--no-precise)");
    SetFigures figures;
    double monitorLoss = -1;
    std::string worstMonitor;
    for (const MelodyPosteriors& m : clips) {
      PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4};
      const auto liveFrames = precise ? decodeRefinedLive(m, o) : decodeMelody(m, o);
      o.lagFrames = kWholePhraseLag;
      const auto wholeFrames = precise ? refinedInFile(decodeMelody(m, o), m) : decodeMelody(m, o);
      const TrackScore raw = scoreTrack(precise ? refinedInFile(m.frames, m) : m.frames, m.notes);
      const TrackScore live = scoreTrack(liveFrames, m.notes);
      const TrackScore whole = scoreTrack(wholeFrames, m.notes);
      std::printf("%-24s", m.clip.c_str());
      printScores("raw", raw);
      printScores("live", live);
      printScores("whole", whole);
      std::printf("\n");
      figures.add(raw, live, whole, m.clip);
      const double loss =
          scoreTrack(precise ? refinedLive(m.frames, m) : m.frames, m.notes).accuracy - live.accuracy;
      if (loss > monitorLoss) {
        monitorLoss = loss;
        worstMonitor = m.clip;
      }
    }
    figures.print("all");
    if (precise)
      std::printf("   monitor  worst accuracy loss live against the monitor without smoothing %+.4f (%s)\n",
                  monitorLoss, worstMonitor.c_str());
  }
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

// Where smoothing gains or loses frame accuracy on one clip, frame by frame: every frame inside a
// note whose voicing or pitch decoding changed, sorted by what changed it (a frame voiced only
// by the hysteresis; a voiced frame moved off its own pitch), with its distance from the truth.
void explainFrames(const MelodyPosteriors& m, const std::vector<PitchFrame>& raw,
                   const std::vector<PitchFrame>& smoothed, const char* what) {
  const TrackScore r = scoreTrack(raw, m.notes), s = scoreTrack(smoothed, m.notes);
  std::printf("%s %s: acc %.4f -> %.4f (%+.4f), rec %.4f -> %.4f\n", m.clip.c_str(), what, r.accuracy,
              s.accuracy, s.accuracy - r.accuracy, r.voicedRecall, s.voicedRecall);
  struct Tally {
    std::size_t frames = 0, rightBefore = 0, rightAfter = 0;
  };
  Tally added, moved, kept;
  for (std::size_t i = 0; i < raw.size() && i < smoothed.size(); ++i) {
    const double t = raw[i].timestamp;
    const TrueNote* note = nullptr;
    for (const auto& n : m.notes)
      if (t >= n.onset && t <= n.offset) {
        note = &n;
        break;
      }
    if (note == nullptr || !smoothed[i].voiced) continue;
    const auto cents = [&](double hz) { return 100.0 * (midiOf(hz) - note->midi); };
    const bool rightBefore = raw[i].voiced && std::abs(cents(raw[i].hz)) <= 50.0;
    const bool rightAfter = std::abs(cents(smoothed[i].hz)) <= 50.0;
    const bool isAdded = !raw[i].voiced;
    const bool isMoved = !isAdded && std::abs(1200.0 * std::log2(smoothed[i].hz / raw[i].hz)) > 1.0;
    Tally& tally = isAdded ? added : isMoved ? moved : kept;
    ++tally.frames;
    tally.rightBefore += rightBefore;
    tally.rightAfter += rightAfter;
    if (!isAdded && !isMoved) continue;
    const auto& p = m.probabilities[i];
    const std::ptrdiff_t peak = std::max_element(p.begin(), p.end()) - p.begin();
    double mass = 0;
    for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(0, peak - 2);
         k <= std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(p.size()) - 1, peak + 2); ++k)
      mass += p[static_cast<std::size_t>(k)];
    std::printf("   t %.3f %-5s true %2d c%.2f peak %3td m%.2f raw %+7.1f -> %+7.1f cents%s%s\n", t,
                isAdded ? "added" : "moved", note->midi, raw[i].confidence, peak, mass, cents(raw[i].hz),
                cents(smoothed[i].hz), rightAfter ? "" : "  WRONG",
                rightBefore != rightAfter && !isAdded ? (rightAfter ? "  (fixed)" : "  (broken)") : "");
  }
  for (const auto& [name, t] : {std::pair{"kept", kept}, {"added", added}, {"moved", moved}})
    std::printf("  %-5s %4zu frames, right before %4zu, right after %4zu\n", name, t.frames, t.rightBefore,
                t.rightAfter);
}

// The frame-by-frame account of explainFrames, with the model's pitches and with precise pitch
// (live against `analyze` without smoothing, so frames the live refinement measured otherwise
// show up as moved too).
int explainClips(double threshold, const std::vector<MelodyPosteriors>& takes) {
  for (const MelodyPosteriors& m : takes) {
    PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4};
    const auto live = decodeMelody(m, o);
    const auto liveRefined = decodeRefinedLive(m, o);
    o.lagFrames = kWholePhraseLag;
    const auto whole = decodeMelody(m, o);
    const auto rawRefined = refinedInFile(m.frames, m);
    explainFrames(m, m.frames, live, "model live");
    explainFrames(m, m.frames, whole, "model whole");
    explainFrames(m, rawRefined, liveRefined, "precise live");
    explainFrames(m, rawRefined, refinedInFile(whole, m), "precise whole");
  }
  return 0;
}

using TakeSets = std::vector<std::pair<std::string, std::vector<MelodyPosteriors>>>;

// The share of its own peak's evidence a dip frame must hold on the path to be bridged inside a
// note (PitchPathOptions::bridgeEvidenceShare), on every set of takes, with the model's pitches
// and with precise pitch on as `analyze` runs by default.
int compareBridging(double threshold, const TakeSets& sets) {
  for (const double share : {0.0, 0.5, 0.8, 1.0, 1.25, 2.0}) {
    std::printf("bridge evidence share %.2f\n", share);
    for (const auto& [name, takes] : sets) {
      SetFigures model, precise;
      for (const MelodyPosteriors& m : takes) {
        PitchPathOptions o{.confidenceThreshold = threshold, .lagFrames = 4, .bridgeEvidenceShare = share};
        const auto live = decodeMelody(m, o);
        const auto liveRefined = decodeRefinedLive(m, o);
        o.lagFrames = kWholePhraseLag;
        const auto whole = decodeMelody(m, o);
        model.add(scoreTrack(m.frames, m.notes), scoreTrack(live, m.notes), scoreTrack(whole, m.notes),
                  m.clip);
        precise.add(scoreTrack(refinedInFile(m.frames, m), m.notes), scoreTrack(liveRefined, m.notes),
                    scoreTrack(refinedInFile(whole, m), m.notes), m.clip);
      }
      std::printf("  %s (%zu takes)\n", name.c_str(), takes.size());
      model.print("model");
      precise.print("precise");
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

// How late each note of a clip is heard as its labelled pitch: from the note's onset to the first
// of three raw frames in a row within 50 cents of it (after a change of note only; notes never
// reached count as reaching at their end). Per instrument the median and the latest, and the
// share of the first 250 ms of those notes that the frames spend within 50 cents of the note
// before. A sampled instrument whose old note rings on shows here as a late arrival that no
// decoder can mend, since the sound itself still carries the old pitch.
int arrivalsOnClips(const std::filesystem::path& dir, double threshold) {
  struct Arrivals {
    std::vector<double> delays;
    std::size_t early = 0, earlyOnOld = 0;
  };
  std::map<std::string, Arrivals> byInstrument;
  constexpr double kEarly = 0.25;
  for (const MelodyPosteriors& m : clipsOf(dir, threshold)) {
    Arrivals& a = byInstrument[m.clip.substr(0, m.clip.find('_'))];
    const auto near = [](const PitchFrame& f, int midi) {
      return f.voiced && std::abs(midiOf(f.hz) - midi) <= 0.5;
    };
    for (std::size_t n = 1; n < m.notes.size(); ++n) {
      const TrueNote& note = m.notes[n];
      const int before = m.notes[n - 1].midi;
      if (note.midi == before) continue;
      std::optional<double> arrival;
      std::size_t run = 0;
      for (const PitchFrame& f : m.frames) {
        if (f.timestamp < note.onset || f.timestamp > note.offset) continue;
        if (f.timestamp < note.onset + kEarly) {
          ++a.early;
          if (near(f, before)) ++a.earlyOnOld;
        }
        run = near(f, note.midi) ? run + 1 : 0;
        if (run == 3 && !arrival) arrival = f.timestamp - 2 * kFramePeriod;
      }
      a.delays.push_back(arrival.value_or(note.offset) - note.onset);
    }
  }
  std::printf("%-12s %6s %12s %12s %16s\n", "instrument", "notes", "median ms", "latest ms", "early on old");
  for (auto& [name, a] : byInstrument) {
    if (a.delays.empty()) continue;
    std::sort(a.delays.begin(), a.delays.end());
    std::printf("%-12s %6zu %12.0f %12.0f %15.1f%%\n", name.c_str(), a.delays.size(),
                1000 * a.delays[a.delays.size() / 2], 1000 * a.delays.back(),
                a.early ? 100.0 * static_cast<double>(a.earlyOnOld) / static_cast<double>(a.early) : 0.0);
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
  if (argc > 3 && std::string(argv[1]) == "--explain" && std::filesystem::is_directory(argv[2]))
    return explainClips(kThreshold, clipsOf(argv[2], kThreshold, argv[3]));
  if (argc > 3 && std::string(argv[1]) == "--explain")
    return explainClips(kThreshold, {analysePaddedMelody(argv[2], std::stoul(argv[3]), kThreshold)});
  if (argc > 1 && std::string(argv[1]) == "--bridging") {
    TakeSets sets;
    std::vector<MelodyPosteriors> shared;
    for (const char* clip : {"choir_aahs", "voice_oohs", "flute"})
      shared.push_back(analyseMelody(clip, kThreshold));
    sets.emplace_back("shared melodies", std::move(shared));
    sets.emplace_back("fine offsets", offsetTakes(kThreshold, 32));
    for (int a = 2; a < argc; ++a) sets.emplace_back(argv[a], clipsOf(argv[a], kThreshold));
    return compareBridging(kThreshold, sets);
  }
  if (argc > 2 && std::string(argv[1]) == "--arrivals") return arrivalsOnClips(argv[2], kThreshold);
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
