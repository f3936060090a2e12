/*
 * Runs the command-line audio tools in-process against a sound server with virtual devices,
 * checking exit codes, the samples returned and the exact text they print.
 */
#include "platform/audio_tools.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/audio/capture_format.h"
#include "platform/pulse_connection.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;

TEST(AudioTools, DevicesListsTheServersInputsAndOutputs) {
  auto pulse = PulseConnection::create();
  std::ostringstream out, err;
  EXPECT_EQ(listDevicesTool(*pulse, out, err), 0);
  // The tab-separated listing is compared as a whole, so the order, the default entry ahead of the
  // named devices and the final system-audio line are all fixed.
  EXPECT_EQ(out.str(),
            "input\tdefault\tDefault - Virtual_Microphone\n"
            "input\tlrk_mic\tVirtual_Microphone\n"
            "output\tdefault\tDefault - Virtual_Speaker\n"
            "output\tlrk_speaker\tVirtual_Speaker\n"
            "output\tlrk_mic_feed\tVirtual_Microphone_Feed\n"
            "system-audio\tyes\n");
  EXPECT_EQ(err.str(), "");
}

TEST(AudioTools, RecordReturnsWholeChunksOfWhatTheSpeakerPlays) {
  auto pulse = PulseConnection::create();
  std::ostringstream err;
  RecordToolOptions options;
  options.duration = 600ms;
  options.systemAudio = true;
  const auto result = recordTool(pulse, options, err);
  EXPECT_EQ(result.exitCode, 0) << err.str();
  // 600 ms at 16 kHz are 9600 samples, or 4.7 chunks of 2048. The started fifth chunk is dropped,
  // which leaves 8192 samples.
  EXPECT_EQ(result.samples.size(), 4 * kChunkLength);  // 600 ms holds four whole chunks
}

TEST(AudioTools, ToneAndPlaySucceedAndAMissingMicrophoneFails) {
  auto pulse = PulseConnection::create();
  std::ostringstream err;
  EXPECT_EQ(playToneTool(pulse, 69.0, 100ms, "default", err), 0) << err.str();
  // 1600 samples at 16 kHz last 100 ms, as long as the tone above.
  EXPECT_EQ(playSamplesTool(pulse, std::vector<float>(1600, 0.1f), 16000.0, "lrk_speaker", err), 0)
      << err.str();
  RecordToolOptions options;
  options.deviceId = "no_such_source";
  EXPECT_EQ(recordTool(pulse, options, err).exitCode, 1);
  // The stream is shared by the three tools, so an exact match also shows that the tone and the
  // playback printed nothing.
  EXPECT_EQ(err.str(), "record: input device not found: no_such_source\n");
}

}  // namespace
}  // namespace larkline
