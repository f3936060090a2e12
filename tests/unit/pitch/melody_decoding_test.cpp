// The decoder on the real model's answers to the shared melody clips, chunk by chunk as live
// monitoring sends them.
#include <gtest/gtest.h>

#include <cmath>

#include "melody_posteriors.h"

namespace larkline::melodies {
namespace {

// Runs the melody clips through the engine once, then compares the engine's raw pitch track with
// the decoder's output at a lag of four frames and at whole-phrase lag. The first test checks the
// decoder's input, since every later result rests on probabilities and frames that belong together
// by index. The others score the tracks against the true notes and against each other.
constexpr double kThreshold = 0.4;

const std::vector<MelodyPosteriors>& clips() {
  // Built on the first call and then shared by the tests, so the model runs over each clip only
  // once per process. The order matters, as clips()[1] is used as voice_oohs.
  static const std::vector<MelodyPosteriors> all = [] {
    std::vector<MelodyPosteriors> v;
    for (const char* clip : {"choir_aahs", "voice_oohs", "flute"})
      v.push_back(analyseMelody(clip, kThreshold));
    return v;
  }();
  return all;
}

TEST(MelodyDecoding, TheEnginesClassProbabilitiesGiveItsOwnPitch) {
  const PitchClasses classes = PitchClasses::fromModel(sharedModel()->weights());
  const MelodyPosteriors& m = clips()[1];
  ASSERT_GT(m.frames.size(), 400u);
  for (std::size_t i = 0; i < m.frames.size(); ++i) {
    const auto& p = m.probabilities[i];
    ASSERT_EQ(p.size(), 200u);
    double total = 0;
    for (const float v : p) total += v;
    EXPECT_NEAR(total, 1.0, 1e-4) << i;
    const auto peak = static_cast<std::size_t>(std::max_element(p.begin(), p.end()) - p.begin());
    // The engine delivers its pitch as float, so the recomputed value is narrowed before the exact
    // comparison.
    EXPECT_EQ(static_cast<float>(classes.pitchAround(p, peak)), static_cast<float>(m.frames[i].hz)) << i;
  }
}

TEST(MelodyDecoding, SpikesGoAndNotesStayAsAccurate) {
  std::size_t rawOutliers = 0, liveOutliers = 0, wholeOutliers = 0;
  for (const auto& m : clips()) {
    const PitchPathOptions live{.confidenceThreshold = kThreshold, .lagFrames = 4};
    PitchPathOptions whole = live;
    whole.lagFrames = kWholePhraseLag;
    const TrackScore raw = scoreTrack(m.frames, m.notes);
    const TrackScore l = scoreTrack(decodeMelody(m, live), m.notes);
    const TrackScore w = scoreTrack(decodeMelody(m, whole), m.notes);
    rawOutliers += raw.outliers;
    liveOutliers += l.outliers;
    wholeOutliers += w.outliers;
    // Whole-phrase decoding is held to the raw track's own score, with small losses allowed, while
    // the live path has a fixed floor.
    EXPECT_GE(w.accuracy, raw.accuracy - 0.005) << m.clip;
    EXPECT_GE(w.voicedRecall, raw.voicedRecall - 0.01) << m.clip;
    EXPECT_GE(l.accuracy, 0.85) << m.clip;
  }
  ASSERT_GT(rawOutliers, 10u);  // the clips do have spikes to remove
  // At least four in five spikes must go: 11 raw outliers would allow 2 to remain.
  EXPECT_LE(wholeOutliers * 5, rawOutliers);
  EXPECT_LE(liveOutliers * 5, rawOutliers);
}

TEST(MelodyDecoding, TheLivePathAgreesWithTheWholePhrasePathOnAtLeast99PercentOfFrames) {
  double agreeing = 0;
  std::size_t frames = 0;
  for (const auto& m : clips()) {
    const auto live = decodeMelody(m, {.confidenceThreshold = kThreshold, .lagFrames = 4});
    const auto whole = decodeMelody(m, {.confidenceThreshold = kThreshold, .lagFrames = kWholePhraseLag});
    ASSERT_EQ(live.size(), m.frames.size()) << m.clip;
    ASSERT_EQ(whole.size(), m.frames.size()) << m.clip;
    const double agree = agreement(live, whole);
    EXPECT_GE(agree, 0.98) << m.clip;
    // Weighting by length makes the final figure a share of all frames. Three equally long clips
    // at 0.98, 0.995 and 0.995 would just reach 0.99.
    agreeing += agree * static_cast<double>(live.size());
    frames += live.size();
  }
  EXPECT_GE(agreeing / static_cast<double>(frames), 0.99);
}

// Where a live take meets the chunk grid decides what the model makes of an attack: with
// voice_oohs 160-480 samples into a chunk, the note after the break at 5.0 s starts on its own
// pitch for two frames and then reads an octave low for two, which the 4-frame lag used to
// commit (bench/pitch/pitch_path_sweep --fine-where).
TEST(MelodyDecoding, NoOctaveRunIsLeftWhereATakeMeetsTheChunkGridAtAnOctaveLowAttack) {
  std::size_t rawOutliers = 0;
  for (std::size_t pad = 160; pad <= 480; pad += 64) {
    const MelodyPosteriors m = analysePaddedMelody("voice_oohs", pad, kThreshold);
    rawOutliers += scoreTrack(m.frames, m.notes).outliers;
    for (const std::size_t lag : {std::size_t{4}, kWholePhraseLag}) {
      const auto decoded = decodeMelody(m, {.confidenceThreshold = kThreshold, .lagFrames = lag});
      EXPECT_EQ(scoreTrack(decoded, m.notes).outliers, 0u) << "pad " << pad << " lag " << lag;
    }
  }
  EXPECT_GT(rawOutliers, 10u);  // the model does make the errors at these placements
}

}  // namespace
}  // namespace larkline::melodies
