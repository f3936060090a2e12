/*
 * Runs the whole pitch engine on real and synthetic audio and checks both its numbers and its
 * behaviour as a long-lived object. Accuracy is measured against stored ONNX Runtime outputs, the
 * plain reference pipeline and the notes of rendered melodies. The other tests cover frame counts,
 * growth of the working memory, independence from earlier requests and refusal of requests that do
 * not fit. Most accuracy checks go through the analyze helper, which sizes the outputs from the
 * engine's own frame count, and gather their worst differences in ParityStats.
 */
#include "core/engine/pitch_engine.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "audio_file.h"
#include "core/engine/fast_kernels.h"
#include "core/engine/reference_pipeline.h"
#include "golden_cases.h"
#include "shared_model.h"
#include "target_loop.h"

namespace larkline {
namespace {

using testing::ParityStats;

using testing::kMaxCents;
using testing::kMaxConfidenceDifference;
using testing::kMinConfidence;
// Eight hops of 256 samples, or 128 ms at 16 kHz.
constexpr std::size_t kChunk = 2048;

std::shared_ptr<const PitchModel> model() { return testing::sharedModel(); }

// Both vectors hold one value per frame under the same index.
struct Outputs {
  std::vector<float> pitch, confidence;
};

// The buffers are exactly as long as frameCount promises, so the check on result.frames compares
// the engine's two answers with each other. A failure is recorded with EXPECT and the outputs are
// still returned.
Outputs analyze(PitchEngine& engine, std::span<const float> samples) {
  Outputs out{std::vector<float>(engine.frameCount(samples.size())),
              std::vector<float>(engine.frameCount(samples.size()))};
  const AnalyzeResult result = engine.analyze(samples, out.pitch, out.confidence);
  EXPECT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.frames, out.pitch.size());
  return out;
}

TEST(PitchEngine, MatchesOnnxRuntimeOnEveryGoldenCaseOnEveryTarget) {
  // One engine serves all targets, so a change of SIMD target must also work on an engine that has
  // already been used.
  PitchEngine engine(model());
  const auto cases = testing::loadGoldenCases();
  testing::forEachTarget([&] {
    // The first collects confident frames over all cases, the second every frame. Both are only
    // printed; the limits below apply to the stats of each single case, so a failure names the
    // recording.
    ParityStats all, everyFrame;
    for (const auto& golden : cases) {
      const Outputs out = analyze(engine, golden.samples);
      ASSERT_EQ(out.pitch.size(), golden.pitchHz.size()) << golden.name;
      ParityStats stats;
      for (std::size_t u = 0; u < out.pitch.size(); ++u) {
        stats.add(out.pitch[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], kMinConfidence);
        all.add(out.pitch[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], kMinConfidence);
        everyFrame.add(out.pitch[u], out.confidence[u], golden.pitchHz[u], golden.confidence[u], 0.0);
      }
      EXPECT_LE(stats.maxCents, kMaxCents) << golden.name;
      EXPECT_LE(stats.maxConfidence, kMaxConfidenceDifference) << golden.name;
    }
    std::cout << fast::activeTarget() << " engine vs ONNX Runtime, " << all.frames
              << " frames with confidence >= " << kMinConfidence << ": max " << all.maxCents
              << " cents, max confidence difference " << all.maxConfidence << "; all " << everyFrame.frames
              << " frames: " << everyFrame.maxCents << " cents, " << everyFrame.maxConfidence << "\n";
  });
}

// Times are in seconds from the start of the clip.
struct Note {
  double onset, offset;
  int midi;
};

// Reads rows such as 0.5,1.25,69 and skips the first line. A row that does not parse is left out,
// and a missing file gives an empty list, which the caller checks for.
std::vector<Note> readNotes(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  std::vector<Note> notes;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Note n{};
    char comma;
    if (fields >> n.onset >> comma >> n.offset >> comma >> n.midi) notes.push_back(n);
  }
  return notes;
}

// Every 2048-sample chunk of the three melodies: the fast path against the reference, and the
// detected pitch against the notes that were rendered.
TEST(PitchEngine, MelodyChunksMatchTheReferenceAndTheNotes) {
  PitchEngine engine(model());
  ParityStats parity;
  for (const char* clip : {"choir_aahs", "voice_oohs", "flute"}) {
    const auto samples =
        testing::read16kMono(testing::sharedPath(std::string("testdata/melodies/") + clip + ".wav"));
    const auto notes =
        readNotes(testing::sharedPath(std::string("testdata/melodies/") + clip + ".notes.csv"));
    ASSERT_FALSE(notes.empty());
    // Each counter is a subset of the one before it: frames inside a note, those of them that are
    // confident, and those of them that are on pitch.
    std::size_t inNote = 0, confident = 0, onPitch = 0;
    // The chunks do not overlap, and a remainder shorter than a chunk is ignored. Each is analysed
    // alone, so frames at its edges see no audio from the neighbouring chunks.
    for (std::size_t start = 0; start + kChunk <= samples.size(); start += kChunk) {
      const std::span<const float> chunk(samples.data() + start, kChunk);
      const Outputs fast = analyze(engine, chunk);
      const auto expected = reference::run(*model(), chunk);
      for (std::size_t u = 0; u < fast.pitch.size(); ++u) {
        parity.add(fast.pitch[u], fast.confidence[u], expected.pitchHz[u], expected.confidence[u],
                   kMinConfidence);
        // Ground truth: frames well inside a note (after the attack settles, before the release).
        const double time = (static_cast<double>(start) + 256.0 * static_cast<double>(u) + 127.5) / 16000.0;
        // The time is the centre of the frame's window. Frame 0 covers samples -384 to 639 because
        // of the padding, so its centre is 127.5.
        for (const Note& note : notes) {
          // A note from 1.0 to 1.8 s counts only frames centred between 1.3 and 1.75 s.
          if (time < note.onset + 0.3 || time > note.offset - 0.05) continue;
          ++inNote;
          // The frame stays in inNote, so it lowers the share of confident frames but not the
          // share on pitch. Leaving the loop here and below counts a frame for one note at most.
          if (fast.confidence[u] < 0.5) break;
          ++confident;
          // MIDI note 69 is 440 Hz and twelve steps make an octave: note 60 gives 440 * 2^(-9/12),
          // about 261.6 Hz.
          const double noteHz = 440.0 * std::pow(2.0, (note.midi - 69) / 12.0);
          // 50 cents is half a semitone, so within it the rendered note is the nearest one on the
          // scale.
          if (testing::centsBetween(fast.pitch[u], noteHz) < 50.0) ++onPitch;
          break;
        }
      }
    }
    std::cout << clip << ": " << inNote << " frames inside notes, " << confident << " confident, " << onPitch
              << " within 50 cents of the note\n";
    // Without this minimum the two shares below would pass on no frames at all, as 0 >= 0 holds.
    EXPECT_GT(inNote, 100u) << clip;
    // Integer division rounds the bar down: 205 frames need 184 confident ones.
    EXPECT_GE(confident, inNote * 9 / 10) << clip;
    EXPECT_GE(onPitch, confident * 95 / 100) << clip;
  }
  std::cout << "engine vs reference on melody chunks, " << parity.frames << " frames: max " << parity.maxCents
            << " cents, max confidence difference " << parity.maxConfidence << "\n";
  // The parity limit covers all three clips together, unlike the note checks, which are made for
  // each clip.
  EXPECT_LE(parity.maxCents, kMaxCents);
  EXPECT_LE(parity.maxConfidence, kMaxConfidenceDifference);
}

TEST(PitchEngine, FrameCountsFollowWholeHops) {
  PitchEngine engine(model());
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},   {100, 0},  {255, 0},  {256, 1},  {511, 1},
                                                       {512, 2}, {2048, 8}, {2049, 8}, {5000, 19}};
  for (const auto& [samples, frames] : cases) {
    const std::vector<float> input(samples, 0.25f);
    // The buffers are longer than the largest case needs (19 frames) and start at -1, which a real
    // result cannot be, so the first slot after the frames shows an overrun.
    std::vector<float> pitch(32, -1.0f), confidence(32, -1.0f);
    const AnalyzeResult result = engine.analyze(input, pitch, confidence);
    EXPECT_TRUE(result.ok()) << samples;
    EXPECT_EQ(result.frames, frames) << samples;
    EXPECT_EQ(pitch[frames], -1.0f) << "wrote past the frames for " << samples;
    for (std::size_t u = 0; u < frames; ++u) EXPECT_GT(confidence[u], 0.0f) << samples;
  }
}

TEST(PitchEngine, ArenaIsSizedOnceForChunksAndGrowsOnlyForLongerRequests) {
  PitchEngine engine(model());
  const std::size_t initial = engine.arenaFloats();
  EXPECT_GT(initial, 0u);
  std::vector<float> chunk(kChunk, 0.1f), pitch(400), confidence(400);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.analyze(chunk, pitch, confidence).ok());
  // Chunks of the usual size must fit the memory reserved at construction, even on the first
  // request.
  EXPECT_EQ(engine.arenaFloats(), initial);
  const std::vector<float> longer(16000, 0.1f);
  ASSERT_TRUE(engine.analyze(longer, pitch, confidence).ok());
  const std::size_t grown = engine.arenaFloats();
  EXPECT_GT(grown, initial);
  ASSERT_TRUE(engine.analyze(chunk, pitch, confidence).ok());
  // The arena keeps its larger size after a short request, so alternating lengths do not cause
  // repeated growth.
  EXPECT_EQ(engine.arenaFloats(), grown);
}

TEST(PitchEngine, SameChunkGivesTheSameOutputsWhateverCameBefore) {
  PitchEngine engine(model());
  const auto golden = testing::loadGoldenCases();
  // Relies on a case of this name in the golden file, since the result of the search is used
  // directly.
  const auto& choir =
      *std::find_if(golden.begin(), golden.end(), [](const auto& g) { return g.name == "choir_note_2048"; });
  const Outputs first = analyze(engine, choir.samples);
  analyze(engine, golden.back().samples);  // a longer request in between
  // 700 samples make only two frames, so the memory is also used for a shorter request with loud
  // input.
  analyze(engine, std::vector<float>(700, 0.9f));
  const Outputs again = analyze(engine, choir.samples);
  // Exact equality is intended: the same input through the same code must give the same bits, and
  // anything left over from earlier requests would show.
  EXPECT_EQ(first.pitch, again.pitch);
  EXPECT_EQ(first.confidence, again.confidence);
}

TEST(PitchEngine, RefusesRequestsItCannotServe) {
  PitchEngine engine(model(), {.maxSamples = 4096, .reserveSamples = 2048});
  std::vector<float> pitch(32), confidence(32);
  // One sample over the limit. Its 16 frames would fit the output buffers, so the length alone is
  // the reason to refuse.
  const std::vector<float> tooLong(4097, 0.0f);
  const AnalyzeResult tooLongResult = engine.analyze(tooLong, pitch, confidence);
  EXPECT_FALSE(tooLongResult.ok());
  EXPECT_NE(tooLongResult.error.find("exceeds"), std::string::npos) << tooLongResult.error;
  const std::vector<float> chunk(kChunk, 0.0f);
  // A chunk yields eight frames, so seven slots are one too few. Each output is tried on its own,
  // because the engine has to check both.
  std::vector<float> small(7);
  EXPECT_FALSE(engine.analyze(chunk, small, confidence).ok());
  EXPECT_FALSE(engine.analyze(chunk, pitch, small).ok());
  EXPECT_TRUE(engine.analyze(chunk, pitch, confidence).ok());  // still serving
}

}  // namespace
}  // namespace larkline
