/*
 * Decodes audio files to mono float samples through libsndfile and writes such samples as WAV or
 * Ogg Vorbis. Both readers open through one helper and both writers go through another, with an
 * owning handle that closes the file on return and on a throw alike. A failed open or a short
 * frame count becomes a std::runtime_error that names the path.
 */
#include "audio_file.h"

#include <sndfile.h>

#include <memory>
#include <stdexcept>

namespace larkline::testing {

namespace {

// unique_ptr skips its deleter for null, so a failed open never reaches sf_close.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct OpenedForReading {
  SndfileHandle file;
  SF_INFO info{};
};

OpenedForReading openForReading(const std::string& path) {
  OpenedForReading opened;
  // libsndfile expects a zero format when opening for reading, which the info{} initializer
  // provides.
  opened.file.reset(sf_open(path.c_str(), SFM_READ, &opened.info));
  // With no handle to ask, a null argument fetches the error of the failed open.
  if (!opened.file) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
  return opened;
}

}  // namespace

MonoAudio readMonoAudio(const std::string& path) {
  const OpenedForReading opened = openForReading(path);
  const auto channels = static_cast<std::size_t>(opened.info.channels);
  std::vector<float> interleaved(static_cast<std::size_t>(opened.info.frames) * channels);
  const sf_count_t read = sf_readf_float(opened.file.get(), interleaved.data(), opened.info.frames);
  if (read != opened.info.frames) throw std::runtime_error("short read from " + path);
  MonoAudio audio{std::vector<float>(static_cast<std::size_t>(read)), opened.info.samplerate};
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    float sum = 0.0f;
    // Frames lie side by side: in stereo, frame 3 is at indexes 6 and 7, and 0.2 and 0.4 there
    // give 0.3.
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    audio.samples[i] = sum / static_cast<float>(channels);
  }
  return audio;
}

std::vector<float> read16kMono(const std::string& path) {
  const OpenedForReading opened = openForReading(path);
  // Checked before reading, because the buffer below has room for one channel only.
  if (opened.info.samplerate != 16000 || opened.info.channels != 1)
    throw std::runtime_error("expected 16 kHz mono: " + path);
  std::vector<float> samples(static_cast<std::size_t>(opened.info.frames));
  if (sf_readf_float(opened.file.get(), samples.data(), opened.info.frames) != opened.info.frames)
    throw std::runtime_error("short read from " + path);
  return samples;
}

namespace {

void writeMono(const std::string& path, std::span<const float> samples, int rate, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  const SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file) throw std::runtime_error("cannot write " + path);
  const auto count = static_cast<sf_count_t>(samples.size());
  // With one channel a frame is one sample, so the span's size serves as the frame count.
  if (sf_writef_float(file.get(), samples.data(), count) != count)
    throw std::runtime_error("short write to " + path);
}

}  // namespace

void writeMonoWav(const std::string& path, std::span<const float> samples, int rate) {
  writeMono(path, samples, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

void writeMonoOgg(const std::string& path, std::span<const float> samples, int rate) {
  writeMono(path, samples, rate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
}

}  // namespace larkline::testing
