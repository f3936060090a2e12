// Parameter sweep of the pitch path decoder on the shared melodies: for each setting, the
// outlier frames, frame accuracy and voiced recall inside notes (live lag and whole phrases),
// and how often the live path agrees with the whole-phrase one. Prints one row per setting.
//
//   build/release/bench/pitch/pitch_path_sweep
#include <cstdio>

#include "melody_posteriors.h"

using namespace larkline;
using namespace larkline::melodies;

int main() {
  constexpr double kThreshold = 0.4;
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
