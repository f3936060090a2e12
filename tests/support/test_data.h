#pragma once
// Where the shared test material lives (the model, golden vectors, melodies) and reading it.
//
//   const std::vector<std::byte> model = readBytes(modelPath());
//   const std::string flute = melodyPath("flute.wav");
#include <cstddef>
#include <string>
#include <vector>

namespace larkline::testing {

// relative: a path inside the shared folder, e.g. "testdata/melodies/flute.wav".
std::string sharedPath(const std::string& relative);
std::string modelPath();
// name: a file of the sampled melodies, e.g. "voice_oohs.wav".
std::string melodyPath(const std::string& name);

// The whole file; throws std::runtime_error when it cannot be read.
std::vector<std::byte> readBytes(const std::string& path);
// Raw little-endian float32 samples.
std::vector<float> readF32(const std::string& path);

}  // namespace larkline::testing
