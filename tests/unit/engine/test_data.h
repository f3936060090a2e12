/*
 * Finds shared test files and decodes them into bytes or float samples. Paths are built on a
 * directory fixed at compile time, and both sample readers go through readBytes, which loads the
 * whole file. Unreadable or unsuitable files raise std::runtime_error with the path in the
 * message.
 */
#pragma once
// Reading the shared test material (model, golden vectors, melodies) in engine tests.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace larkline::testing {

// LARKLINE_SHARED_DIR has to be defined by the build as a string literal. A trailing slash in
// `relative` is kept, so the result can serve as a prefix for file names.
inline std::string sharedPath(const std::string& relative) {
  return std::string(LARKLINE_SHARED_DIR) + "/" + relative;
}

inline std::string modelPath() { return sharedPath("models/swift-f0.onnx"); }

inline std::vector<std::byte> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

// Raw little-endian float32 samples.
inline std::vector<float> readF32(const std::string& path) {
  const auto bytes = readBytes(path);
  std::vector<float> samples(bytes.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// A canonical 16-bit PCM mono WAV file (as the melody clips are), scaled by 1 / 32768.
inline std::vector<float> readWav16Mono(const std::string& path) {
  const auto bytes = readBytes(path);
  // Copies with memcpy because `at` need not be aligned. The caller must make sure that the bytes
  // exist.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    throw std::runtime_error("not a WAV file: " + path);
  std::size_t at = 12;
  bool formatOk = false;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = u32(at + 4);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0) {
      // Offsets count from the chunk header: format code 1 (PCM), one channel, 16000 Hz, 16 bits.
      formatOk = u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == 16000 && u16(at + 22) == 16;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // The format chunk has to come before the data, since the samples are decoded as soon as
      // they are found.
      if (!formatOk) throw std::runtime_error("expected 16 kHz mono 16-bit PCM: " + path);
      // Limits the stated size to what the file really holds, then converts bytes to samples.
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      std::vector<float> samples(count);
      for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
        samples[i] = static_cast<float>(s) / 32768.0f;
      }
      return samples;
    }
    // RIFF chunks are padded to an even length, so a chunk of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data chunk in " + path);
}

}  // namespace larkline::testing
