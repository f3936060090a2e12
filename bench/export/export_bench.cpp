// The export writers on a full history (2813 frames, 45 s) and on a minute of recording.
//
//   build/<preset>/bench/export/bench_export
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

#include "core/export/csv_file.h"
#include "core/export/midi_file.h"
#include "core/export/note_segmentation.h"
#include "core/export/wav_file.h"
#include "core/notation/pitch_math.h"
#include "core/values/pitch_frame.h"

namespace larkline {
namespace {

constexpr std::size_t kHistoryFrames = 2813;  // the history bound: 45 s of 16 ms frames
constexpr double kFrameSeconds = 0.016;       // 256 samples at 16 kHz

// A sung take ten minutes into monitoring: phrases of held notes with vibrato (5.5 Hz,
// +-30 cents), a few frames of low confidence at each note change, and silences that the gate
// fills with zero frames.
std::vector<PitchFrame> realisticHistory() {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> noteLength(20, 90);  // frames: 0.3 .. 1.4 s
  std::uniform_int_distribution<int> restLength(5, 60);
  std::uniform_int_distribution<int> interval(-4, 4);
  std::normal_distribution<double> jitter(0.0, 0.05);
  std::uniform_real_distribution<double> confidence(0.85, 0.99);

  std::vector<PitchFrame> frames;
  frames.reserve(kHistoryFrames);
  double midi = 62;
  double time = 600.008;
  auto push = [&](double hz, double conf, bool voiced) {
    frames.push_back(PitchFrame{.hz = hz, .confidence = conf, .voiced = voiced, .timestamp = time});
    time += kFrameSeconds;
  };
  while (frames.size() < kHistoryFrames) {
    const int notes = 3 + static_cast<int>(random() % 6);
    for (int n = 0; n < notes && frames.size() < kHistoryFrames; ++n) {
      midi = std::clamp(midi + interval(random), 50.0, 76.0);
      const int length = noteLength(random);
      for (int k = 0; k < length && frames.size() < kHistoryFrames; ++k) {
        const double vibrato = 0.3 * std::sin(2 * std::numbers::pi * 5.5 * k * kFrameSeconds);
        const double hz = midiToHz(midi + vibrato + jitter(random));
        if (k < 2) {
          push(hz, 0.4, false);  // the onset: a frequency, but below the voicing threshold
        } else {
          push(hz, confidence(random), true);
        }
      }
    }
    const int rest = restLength(random);
    for (int k = 0; k < rest && frames.size() < kHistoryFrames; ++k) push(0, 0, false);
  }
  return frames;
}

void BM_BuildCsv_FullHistory(benchmark::State& state) {
  const std::vector<PitchFrame> frames = realisticHistory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = buildCsv(frames);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames.size()));
}
BENCHMARK(BM_BuildCsv_FullHistory)->Unit(benchmark::kMicrosecond);

void BM_SegmentNotes_FullHistory(benchmark::State& state) {
  const std::vector<PitchFrame> frames = realisticHistory();
  std::size_t notes = 0;
  for (auto _ : state) {
    const std::vector<NoteSegment> segments = segmentNotes(frames);
    notes = segments.size();
    benchmark::DoNotOptimize(segments.data());
  }
  state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_SegmentNotes_FullHistory)->Unit(benchmark::kMicrosecond);

void BM_SegmentAndBuildMidi_FullHistory(benchmark::State& state) {
  const std::vector<PitchFrame> frames = realisticHistory();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = buildMidiFile(segmentNotes(frames));
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SegmentAndBuildMidi_FullHistory)->Unit(benchmark::kMicrosecond);

// One minute of recording at 16 kHz (1.9 MB of WAV).
void BM_BuildWav_OneMinute(benchmark::State& state) {
  std::vector<float> samples(60 * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 16000));
  }
  for (auto _ : state) {
    const std::vector<std::uint8_t> file = buildWav(samples, 16000);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(kWavHeaderBytes + 2 * samples.size()));
}
BENCHMARK(BM_BuildWav_OneMinute)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace larkline
