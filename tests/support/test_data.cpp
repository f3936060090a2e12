/*
 * Builds paths under LARKLINE_SHARED_DIR and loads whole files into memory; floats are read
 * through the byte reader, so both share its open error.
 */
#include "test_data.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace larkline::testing {

std::string sharedPath(const std::string& relative) {
  return std::string(LARKLINE_SHARED_DIR) + "/" + relative;
}

std::string modelPath() { return sharedPath("models/swift-f0.onnx"); }

std::string melodyPath(const std::string& name) { return sharedPath("testdata/melodies/" + name); }

std::vector<std::byte> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::byte> bytes(chars.size());
  // An empty vector's data() may be null, which memcpy must not receive even for zero bytes.
  if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
  return bytes;
}

std::vector<float> readF32(const std::string& path) {
  const auto bytes = readBytes(path);
  // Division drops a trailing partial sample: 10 bytes give 2 floats.
  std::vector<float> samples(bytes.size() / sizeof(float));
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

}  // namespace larkline::testing
