#pragma once
// Reads any audio file libsndfile understands and turns it into 16 kHz mono floats.
//
// Channels are averaged; other rates are converted with soxr (high quality); a file that
// is already 16 kHz is passed through untouched. Samples that are not finite numbers are
// replaced by 0 and counted so the caller can warn.
//
//   const DecodeResult decoded = decodeAudioFile("take.flac");
//   if (!decoded) std::cerr << decoded.error;
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace larkline {

struct DecodedAudio {
  std::vector<float> samples;  // mono, 16 kHz
  int sourceRate = 0;
  int sourceChannels = 0;
  std::size_t nonFiniteSamples = 0;  // replaced by 0
};

struct DecodeResult {
  DecodedAudio audio;
  std::string error;  // empty on success
  explicit operator bool() const { return error.empty(); }
};

DecodeResult decodeAudioFile(const std::filesystem::path& path);

// Average of the channels of interleaved frames; non-finite samples become 0.
std::vector<float> downmixToMono(const std::vector<float>& interleaved, int channels, std::size_t& nonFinite);

// soxr conversion of mono audio to 16 kHz; an error text on failure.
std::string resampleTo16k(const std::vector<float>& mono, double sourceRate, std::vector<float>& out);

}  // namespace larkline
