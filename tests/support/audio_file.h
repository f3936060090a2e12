#pragma once
// The one reader and writer of audio files for tests, on libsndfile (as the tools decode).
//
//   const MonoAudio clip = readMonoAudio(melodyPath("flute.wav"));  // any rate, mixed to mono
//   const std::vector<float> samples = read16kMono(melodyPath("flute.wav"));  // must be 16 kHz mono
//   writeMonoWav(folder / "tone.wav", tone, 48000);
#include <span>
#include <string>
#include <vector>

namespace larkline::testing {

struct MonoAudio {
  std::vector<float> samples;  // channels averaged; 16-bit PCM scaled by 1 / 32768
  int rate = 0;                // Hz
};

// Throws std::runtime_error when the file cannot be read.
MonoAudio readMonoAudio(const std::string& path);
// A clip the model reads as it is; throws unless the file is 16 kHz mono.
std::vector<float> read16kMono(const std::string& path);
// 32-bit float WAV, so that what a test wrote is read back exactly.
void writeMonoWav(const std::string& path, std::span<const float> samples, int rate);
// Ogg Vorbis, as a user's compressed recording.
void writeMonoOgg(const std::string& path, std::span<const float> samples, int rate);

}  // namespace larkline::testing
