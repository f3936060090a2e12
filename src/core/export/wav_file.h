#pragma once
// The WAV writer of the recording export: mono 16-bit PCM.
//
// Pure function; any thread may call it.
//
//   const std::vector<std::uint8_t> bytes = buildWav(recorder.getSamples(), kSampleRate);
//
// Layout: a 44-byte RIFF header ("RIFF", 36 + D, "WAVE", a 16-byte "fmt " block for PCM,
// one channel, the rate, 2 bytes per frame, 16 bits; "data", D) and then D = 2 x n bytes of
// samples, all numbers little-endian.
//
// Each sample is clamped to -1..1, multiplied by 32768 when negative and by 32767
// otherwise, and truncated toward zero: -1 -> -32768, +1 -> 32767, 0.5 -> 16383. A sample
// that is not a number becomes 0.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace larkline {

inline constexpr std::size_t kWavHeaderBytes = 44;

// One sample as written to the file.
std::int16_t wavSampleOf(float sample);

// The whole file, built in one pass into one buffer of exactly 44 + 2 x samples.size()
// bytes. sampleRate: frames per second (the export uses 16000).
std::vector<std::uint8_t> buildWav(std::span<const float> samples, std::uint32_t sampleRate);

}  // namespace larkline
