#include "app/tools/audio_file_decoder.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "core/signal/signal_contract.h"

namespace larkline {

namespace {

// unique_ptr skips the deleter for a null handle, so a failed open is never closed.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Reads, mixes down and resamples in blocks, so that only the 16 kHz result is held whole.
// Returns the error, empty on success.
std::string decodeBlocks(SNDFILE* file, const SF_INFO& info, const DecodeOptions& options,
                         const std::filesystem::path& path, DecodedAudio& audio) {
  // Integer formats are scaled to -1..1; floats are taken as they are stored.
  sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  constexpr sf_count_t kBlockFrames = 1 << 16;
  const auto channels = static_cast<std::size_t>(info.channels);
  // The header's length is only believed up to an hour: a damaged or hostile header may claim
  // far more than the file holds, and the vectors still grow past it for a file that is longer.
  constexpr double kLongestReserveSeconds = 3600;
  const double seconds = std::min(static_cast<double>(info.frames) / info.samplerate, kLongestReserveSeconds);
  audio.samples.reserve(static_cast<std::size_t>(std::ceil(seconds * kSampleRateHz)) + 1);
  if (options.keepSourceRate)
    audio.sourceRateSamples.reserve(static_cast<std::size_t>(std::ceil(seconds * info.samplerate)));
  StreamingResampler resampler(info.samplerate);
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames) * channels);
  std::size_t framesRead = 0;
  for (;;) {
    const sf_count_t read = sf_readf_float(file, block.data(), kBlockFrames);
    if (read <= 0) break;
    framesRead += static_cast<std::size_t>(read);
    const std::vector<float> mono =
        downmixToMono(std::span(block).first(static_cast<std::size_t>(read) * channels), info.channels,
                      audio.nonFiniteSamples);
    resampler.push(mono, audio.samples);
    if (options.keepSourceRate)
      audio.sourceRateSamples.insert(audio.sourceRateSamples.end(), mono.begin(), mono.end());
  }
  resampler.finish(audio.samples);
  if (framesRead == 0) return path.string() + ": the file holds no audio";
  audio.sourceRate = info.samplerate;
  audio.sourceChannels = info.channels;
  return resampler.error();
}

}  // namespace

// Needs channels above 0, as it divides by it. nonFinite is added to, not reset, so one counter
// can run over many blocks.
std::vector<float> downmixToMono(std::span<const float> interleaved, int channels, std::size_t& nonFinite) {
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
    // The divisor stays the full channel count: a stereo frame of 0.5 and NaN gives 0.25, not 0.5.
    mono[frame] = static_cast<float>(sum / static_cast<double>(width));
  }
  return mono;
}

StreamingResampler::StreamingResampler(double sourceRate) {
  // A null soxr_ with no error is what push reads as "copy the input".
  if (sourceRate == kSampleRateHz) return;  // passed through untouched
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_.reset(soxr_create(sourceRate, kSampleRateHz, 1, &error, &io, &quality, nullptr));
  if (error != nullptr) error_ = std::string("resampling failed: ") + error;
}

void StreamingResampler::SoxrDeleter::operator()(soxr_t soxr) const { soxr_delete(soxr); }

void StreamingResampler::push(std::span<const float> mono, std::vector<float>& out) {
  // Must come before the null test: a failed soxr_create also leaves soxr_ null, and the audio
  // would pass through at the wrong rate.
  if (!error_.empty()) return;
  if (!soxr_) {
    out.insert(out.end(), mono.begin(), mono.end());
    return;
  }
  // A null input tells soxr to flush what it still holds.
  const bool flushing = mono.empty();
  std::size_t consumed = 0;
  for (;;) {
    constexpr std::size_t kOutBlock = 1 << 14;
    const std::size_t before = out.size();
    // Grows out by a whole block for soxr to write into; the resize after the call trims it to
    // what was produced.
    out.resize(before + kOutBlock);
    std::size_t used = 0;
    std::size_t produced = 0;
    const soxr_error_t error =
        soxr_process(soxr_.get(), flushing ? nullptr : mono.data() + consumed, mono.size() - consumed, &used,
                     out.data() + before, kOutBlock, &produced);
    out.resize(before + produced);
    if (error != nullptr) {
      error_ = std::string("resampling failed: ") + error;
      return;
    }
    consumed += used;
    // A full output block may mean more is waiting, so the loop goes round again. At 44100 Hz,
    // 65536 frames make about 23777 samples, more than one block of 16384. A flush ends only when
    // nothing more comes.
    if (flushing ? produced == 0 : (consumed == mono.size() && produced < kOutBlock)) return;
  }
}

void StreamingResampler::finish(std::vector<float>& out) { push({}, out); }

DecodeResult decodeAudioFile(const std::filesystem::path& path, DecodeOptions options) {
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
  // Below this no voice fits in the file, and converting to 16 kHz would multiply a small file
  // into more samples than memory holds.
  constexpr int kLowestRate = 1000;
  if (info.samplerate < kLowestRate) {
    result.error = path.string() + ": its sample rate of " + std::to_string(info.samplerate) +
                   " Hz is too low for a voice (at least " + std::to_string(kLowestRate) + " Hz)";
    return result;
  }
  // A file too long for memory is an error to report, not a reason to end the program (the
  // window may hold a take that must not be lost).
  const auto tooLong = [&] {
    result.audio = {};
    result.error = path.string() + ": the file is too long to hold in memory";
  };
  try {
    result.error = decodeBlocks(file.get(), info, options, path, result.audio);
  } catch (const std::bad_alloc&) {
    tooLong();
  } catch (const std::length_error&) {
    tooLong();
  }
  return result;
}

}  // namespace larkline
