#pragma once
// Reads any audio file libsndfile understands and turns it into 16 kHz mono floats.
//
// Channels are averaged; other rates are converted with soxr (high quality) while the file
// is read, so only the 16 kHz result is held whole; a 16 kHz file passes through untouched. Samples that are
// not finite numbers are replaced by 0 and counted so the caller can warn. On request the mono
// mix at the file's own rate is kept as well, for playing the file as it sounds. Files below
// 1000 Hz, and files too long to hold in memory, are errors.
//
//   const DecodeResult decoded = decodeAudioFile("take.flac");
//   if (!decoded) std::cerr << decoded.error;
#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

struct soxr;
using soxr_t = struct soxr*;

namespace larkline {

struct DecodedAudio {
  std::vector<float> samples;            // mono, 16 kHz
  std::vector<float> sourceRateSamples;  // mono at sourceRate; only when asked for
  int sourceRate = 0;
  int sourceChannels = 0;
  std::size_t nonFiniteSamples = 0;  // replaced by 0
};

struct DecodeResult {
  DecodedAudio audio;
  std::string error;  // empty on success
  explicit operator bool() const { return error.empty(); }
};

struct DecodeOptions {
  bool keepSourceRate = false;  // also keep the mono mix at the file's own rate
};

DecodeResult decodeAudioFile(const std::filesystem::path& path, DecodeOptions options = {});

// Average of the channels of interleaved frames; non-finite samples become 0 and are counted.
std::vector<float> downmixToMono(std::span<const float> interleaved, int channels, std::size_t& nonFinite);

// Converts mono audio block by block to 16 kHz with soxr (high quality); 16 kHz input is
// passed through untouched.
class StreamingResampler {
 public:
  explicit StreamingResampler(double sourceRate);
  // Appends what the block yields to out.
  void push(std::span<const float> mono, std::vector<float>& out);
  // Appends what is still held after the last block.
  void finish(std::vector<float>& out);
  const std::string& error() const { return error_; }

 private:
  struct SoxrDeleter {
    void operator()(soxr_t soxr) const;
  };
  std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter> soxr_;
  std::string error_;
};

}  // namespace larkline
