/*
 * Drives the capture, device and playback ports against a running PulseAudio server, each test on
 * a connection it creates. QCoro::waitFor turns a port's task into a blocking call that hands back
 * its result, while runUntil and runFor turn the Qt event loop so that chunks and device changes
 * can arrive. Refusals are read as text from the returned result instead of being caught as
 * exceptions.
 */
#include "platform/pulse_ports.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include "core/echo/echo_canceller.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_player.h"
#include "pulse_test_support.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

TEST(PulsePorts, CaptureOpensSuspendsAndStopsOrSaysWhyNot) {
  auto pulse = PulseConnection::create();
  PulseCaptureSource source(pulse);
  const CaptureOpening missing =
      QCoro::waitFor(source.openMicrophone("no_such_source", false, [](Chunk) {}, {}));
  EXPECT_EQ(missing.handle, nullptr);
  EXPECT_EQ(missing.failure, "input device not found: no_such_source");
  EXPECT_FALSE(missing.noMicrophone);
  // This source exists, but a monitor carries what a sink plays, so the refusal sets noMicrophone,
  // which the unknown name above leaves false.
  const CaptureOpening monitor =
      QCoro::waitFor(source.openMicrophone("lrk_speaker.monitor", false, [](Chunk) {}, {}));
  EXPECT_EQ(monitor.handle, nullptr);
  EXPECT_TRUE(monitor.noMicrophone) << monitor.failure;

  // Declared before the opening, so the counter that the callback holds by reference outlives the
  // handle.
  int chunks = 0;
  CaptureOpening opened = QCoro::waitFor(source.openMicrophone("default", true,
                                                               [&](Chunk c) {
                                                                 EXPECT_EQ(c.size(), kChunkLength);
                                                                 ++chunks;
                                                               },
                                                               {}));
  ASSERT_NE(opened.handle, nullptr) << opened.failure;
  // The cleaned microphone comes later than the raw one by what the canceller adds.
  EXPECT_EQ(opened.addedDelaySeconds, EchoCanceller::kAddedDelaySeconds);
  ASSERT_TRUE(runUntil([&] { return chunks >= 2; }, 5s));
  EXPECT_TRUE(QCoro::waitFor(opened.handle->suspend()).ok());
  EXPECT_TRUE(QCoro::waitFor(opened.handle->resume()).ok());
  QCoro::waitFor(opened.handle->stop());
  // The handle stays non-null after stop(), so a later call on it has to report a failure.
  const PortResult afterStop = QCoro::waitFor(opened.handle->suspend());
  EXPECT_FALSE(afterStop.ok());

  CaptureOpening system = QCoro::waitFor(source.openSystemAudio(Language::Japanese, [](Chunk) {}, {}));
  EXPECT_NE(system.handle, nullptr) << system.failure;
  EXPECT_EQ(system.addedDelaySeconds, 0.0);
}

TEST(PulsePorts, DeviceDirectoryRefreshesStateAndWatchesUntilTheSubscriptionEnds) {
  auto pulse = PulseConnection::create();
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "ja"});
  PulseDeviceDirectory devices(pulse, state);
  EXPECT_TRUE(QCoro::waitFor(devices.refreshDevices()).ok());
  // The baseline for the counts below: three outputs, then four once the extra sink is loaded.
  EXPECT_EQ(state.outputDevices.get()->size(), 3u);

  Subscription watching = devices.watchDeviceChanges();
  // pactl prints the new module's index; atoi gives 0 for an error message, which the next line
  // rejects.
  const int module = std::atoi(test::pactl("load-module module-null-sink sink_name=lrk_port_sink").c_str());
  ASSERT_GT(module, 0);
  EXPECT_TRUE(runUntil([&] { return state.outputDevices.get()->size() == 4u; }, 3s));
  // Ended before the unload, since a live watch would bring the count back to 3.
  watching.reset();
  test::pactl("unload-module " + std::to_string(module));
  test::runFor(300ms);
  EXPECT_EQ(state.outputDevices.get()->size(), 4u);  // no longer watched
}

TEST(PulsePorts, PlaybackCompletesAfterTheSoundOrFailsWhenNothingCanPlay) {
  auto pulse = PulseConnection::create();
  Player player(pulse);
  PulsePlaybackPort playback(player);
  playback.setSinkId("lrk_mic_feed");
  const auto start = std::chrono::steady_clock::now();
  // 8000 samples at 16000 Hz last 0.5 s, so finishing after 450 ms or more shows that the task
  // waited for the sound, with 50 ms of tolerance.
  EXPECT_TRUE(QCoro::waitFor(playback.play(std::vector<float>(8000, 0.1f), 16000.0)).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms);  // half a second of sound
  const PortResult empty = QCoro::waitFor(playback.play({}, 16000.0));
  EXPECT_EQ(empty.failure, "nothing to play");
}

}  // namespace
}  // namespace larkline
