#include "app/tools/audio_file_decoder.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <memory>

namespace larkline {

namespace {

constexpr double kTargetRate = 16000.0;

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

std::vector<float> downmixToMono(const std::vector<float>& interleaved, int channels,
                                 std::size_t& nonFinite) {
  const auto width = static_cast<std::size_t>(channels);
  std::vector<float> mono(interleaved.size() / width);
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    double sum = 0;
    for (std::size_t c = 0; c < width; ++c) {
      const float x = interleaved[frame * width + c];
      if (std::isfinite(x)) {
        sum += x;
      } else {
        ++nonFinite;
      }
    }
    mono[frame] = static_cast<float>(sum / static_cast<double>(width));
  }
  return mono;
}

std::string resampleTo16k(const std::vector<float>& mono, double sourceRate, std::vector<float>& out) {
  // One extra sample of room: soxr rounds the output length up.
  out.resize(
      static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * kTargetRate / sourceRate)) + 1);
  std::size_t produced = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_error_t error = soxr_oneshot(sourceRate, kTargetRate, 1, mono.data(), mono.size(), nullptr,
                                          out.data(), out.size(), &produced, &io, &quality, nullptr);
  if (error != nullptr) return std::string("resampling failed: ") + error;
  out.resize(produced);
  return {};
}

DecodeResult decodeAudioFile(const std::filesystem::path& path) {
  DecodeResult result;
  SF_INFO info{};
  const SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    result.error = "cannot read " + path.string() + ": " + sf_strerror(nullptr);
    return result;
  }
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    result.error = path.string() + ": the file holds no audio";
    return result;
  }
  // Integer formats are scaled to -1..1; floats are taken as they are stored.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  // Read in blocks so a long multichannel file never sits in memory twice.
  constexpr sf_count_t kBlockFrames = 1 << 16;
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> mono;
  mono.reserve(static_cast<std::size_t>(info.frames));
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
  for (;;) {
    const sf_count_t read = sf_readf_float(file.get(), block.data(), kBlockFrames);
    if (read <= 0) break;
    block.resize(static_cast<std::size_t>(read) * channels);
    const std::vector<float> part = downmixToMono(block, info.channels, result.audio.nonFiniteSamples);
    mono.insert(mono.end(), part.begin(), part.end());
    block.resize(static_cast<std::size_t>(kBlockFrames) * channels);
  }
  if (mono.empty()) {
    result.error = path.string() + ": the file holds no audio";
    return result;
  }
  result.audio.sourceRate = info.samplerate;
  result.audio.sourceChannels = info.channels;
  if (info.samplerate == static_cast<int>(kTargetRate)) {
    result.audio.samples = std::move(mono);
  } else {
    result.error = resampleTo16k(mono, info.samplerate, result.audio.samples);
  }
  return result;
}

}  // namespace larkline
