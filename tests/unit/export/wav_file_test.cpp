/*
 * Checks the conversion of float samples to 16-bit integers and the WAV file built around them.
 * One table of samples feeds both wavSampleOf and buildWav, so the file must hold the same values
 * as the direct conversion. The helpers read little-endian fields and tags back at fixed offsets,
 * and the remaining tests check the header and the buffer's size.
 */
#include "core/export/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace larkline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The index is unchecked, so tests assert the file's size first.
std::uint32_t le32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::string tagAt(const Bytes& b, std::size_t at) { return std::string(b.data() + at, b.data() + at + 4); }

struct SampleCase {
  float sample;
  std::int16_t written;
};

// Positive samples scale by 32767 and negative ones by 32768, after clamping to -1..1. The first
// two entries must stay in place, as the byte checks at offsets 44 to 47 rely on them.
const SampleCase kSampleCases[] = {
    {1.0F, 32767},
    {-1.0F, -32768},
    {0.5F, 16383},  // 16383.5 truncated
    {-0.5F, -16384},
    {0.25F, 8191},  // 8191.75 truncated
    {2.0F, 32767},
    {-3.0F, -32768},
    {std::numeric_limits<float>::quiet_NaN(), 0},
    {0.0F, 0},
    {-0.0F, 0},
    {-0.25F, -8192},
    {1e-6F, 0},
    {-1e-6F, 0},  // fractions drop toward zero, not to -1
    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768},
    {0.99999994F, 32766},  // the largest float below 1: 32766.998..., not rounded up
};

TEST(WavSampleOf, ClampsScalesAsymmetricallyAndTruncates) {
  for (const SampleCase& c : kSampleCases) EXPECT_EQ(wavSampleOf(c.sample), c.written) << c.sample;
}

TEST(BuildWav, WritesEachSampleLittleEndianAfterTheHeader) {
  std::vector<float> samples;
  for (const SampleCase& c : kSampleCases) samples.push_back(c.sample);
  const Bytes file = buildWav(samples, 16000);
  ASSERT_EQ(file.size(), kWavHeaderBytes + 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast restores the sign: 0x8000 reads back as -32768.
    EXPECT_EQ(static_cast<std::int16_t>(le16At(file, kWavHeaderBytes + 2 * i)), kSampleCases[i].written)
        << "sample " << i;
  }
  // -32768 is 00 80 and 32767 is FF 7F.
  EXPECT_EQ(file[44], 0xFF);
  EXPECT_EQ(file[45], 0x7F);
  EXPECT_EQ(file[46], 0x00);
  EXPECT_EQ(file[47], 0x80);
}

TEST(BuildWav, WritesTheHeaderOfA2048SampleRecording) {
  const Bytes file = buildWav(std::vector<float>(2048, 0.1F), 16000);
  ASSERT_EQ(file.size(), 4140U);
  EXPECT_EQ(tagAt(file, 0), "RIFF");
  // The file's size less the first 8 bytes: 4140 - 8 = 4132.
  EXPECT_EQ(le32At(file, 4), 4132U);
  EXPECT_EQ(tagAt(file, 8), "WAVE");
  EXPECT_EQ(tagAt(file, 12), "fmt ");
  EXPECT_EQ(le32At(file, 16), 16U);
  EXPECT_EQ(le16At(file, 20), 1U);  // PCM
  EXPECT_EQ(le16At(file, 22), 1U);  // one channel
  EXPECT_EQ(le32At(file, 24), 16000U);
  // Bytes per second: 16000 samples of 2 bytes.
  EXPECT_EQ(le32At(file, 28), 32000U);
  EXPECT_EQ(le16At(file, 32), 2U);
  EXPECT_EQ(le16At(file, 34), 16U);
  EXPECT_EQ(tagAt(file, 36), "data");
  EXPECT_EQ(le32At(file, 40), 4096U);
  EXPECT_EQ(le16At(file, 44), 3276U);  // 0.1 x 32767 = 3276.7
}

TEST(BuildWav, BuildsExactlyTheHeaderForNoSamples) {
  const Bytes file = buildWav({}, 44100);
  ASSERT_EQ(file.size(), 44U);
  EXPECT_EQ(le32At(file, 4), 36U);
  EXPECT_EQ(le32At(file, 24), 44100U);
  EXPECT_EQ(le32At(file, 28), 88200U);
  EXPECT_EQ(le32At(file, 40), 0U);
}

TEST(BuildWav, AllocatesExactlyTheFilesSize) {
  const Bytes file = buildWav(std::vector<float>(16000, -0.5F), 16000);
  EXPECT_EQ(file.size(), 32044U);
  // 44 + 2 x 16000 = 32044. An equal capacity shows that the buffer holds no spare room from
  // growing.
  EXPECT_EQ(file.capacity(), 32044U);
}

}  // namespace
}  // namespace larkline
