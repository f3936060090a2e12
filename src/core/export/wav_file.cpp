#include "core/export/wav_file.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace larkline {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBitsPerSample = 16;
constexpr std::uint16_t kBytesPerFrame = kChannels * kBitsPerSample / 8;
constexpr std::uint32_t kFormatBlockBytes = 16;
// The RIFF size counts everything after its own field: "WAVE" (4), the format chunk
// (8 + 16) and the data chunk's head (8), before the samples.
constexpr std::uint32_t kRiffSizeBeforeData = 4 + 8 + kFormatBlockBytes + 8;

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendTag(std::vector<std::uint8_t>& out, std::string_view tag) {
  for (const char c : tag) out.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

std::int16_t wavSampleOf(float sample) {
  if (std::isnan(sample)) return 0;
  // In double, x * 32768 and x * 32767 are exact for every float x in -1..1, so the
  // truncation sees the true product.
  const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
  const double scaled = clamped < 0 ? clamped * 32768.0 : clamped * 32767.0;
  return static_cast<std::int16_t>(scaled);  // truncates toward zero; within -32768..32767
}

std::vector<std::uint8_t> buildWav(std::span<const float> samples, std::uint32_t sampleRate) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * kBytesPerFrame);
  std::vector<std::uint8_t> out;
  out.reserve(kWavHeaderBytes + samples.size() * kBytesPerFrame);

  appendTag(out, "RIFF");
  appendLe32(out, kRiffSizeBeforeData + dataBytes);
  appendTag(out, "WAVE");
  appendTag(out, "fmt ");
  appendLe32(out, kFormatBlockBytes);
  appendLe16(out, kFormatPcm);
  appendLe16(out, kChannels);
  appendLe32(out, sampleRate);
  appendLe32(out, sampleRate * kBytesPerFrame);
  appendLe16(out, kBytesPerFrame);
  appendLe16(out, kBitsPerSample);
  appendTag(out, "data");
  appendLe32(out, dataBytes);

  for (const float sample : samples) appendLe16(out, static_cast<std::uint16_t>(wavSampleOf(sample)));
  return out;
}

}  // namespace larkline
