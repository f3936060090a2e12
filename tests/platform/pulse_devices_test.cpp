/*
 * Runs device listing, state refresh and the change watch against a fixture sound server, then
 * repeats them with PULSE_SERVER pointing at a socket where nobody listens. Each test makes its
 * own connection, so what it reaches depends on the PULSE_SERVER value in force at that moment.
 * Expected names and counts rest on the fixture's one real input and two outputs. Tests that load
 * an extra null sink unload it again, because those counts would be off for whichever test runs
 * next.
 */
#include "platform/pulse_devices.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "platform/audio_error.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_player.h"
#include "platform/pulse_tone_output.h"
#include "pulse_test_support.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

TEST(PulseDevices, ListsInputsWithoutMonitorsAndOutputsWithTheDefaultFirst) {
  auto pulse = PulseConnection::create();
  const auto devices = listPlatformDevices(*pulse);
  // The order is part of the contract: the two "default" entries lead, then the named input, then
  // the named outputs. The monitor sources that belong to the sinks must not show up as inputs.
  const std::vector<PlatformDevice> expected = {
      {"default", "Default - Virtual_Microphone", AudioDeviceKind::Input},
      {"default", "Default - Virtual_Speaker", AudioDeviceKind::Output},
      {"lrk_mic", "Virtual_Microphone", AudioDeviceKind::Input},
      {"lrk_speaker", "Virtual_Speaker", AudioDeviceKind::Output},
      {"lrk_mic_feed", "Virtual_Microphone_Feed", AudioDeviceKind::Output},
  };
  // Fatal on a mismatch, since the loop indexes devices by the expected length and would read past
  // a shorter list.
  ASSERT_EQ(devices.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(devices[i].id, expected[i].id) << i;
    EXPECT_EQ(devices[i].name, expected[i].name) << i;
    EXPECT_EQ(devices[i].kind, expected[i].kind) << i;
  }
  EXPECT_TRUE(canCaptureSystemAudio(*pulse));
}

TEST(PulseDevices, RefreshKeepsDefaultAndRepairsAChoiceThatWent) {
  auto pulse = PulseConnection::create();
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"});
  refreshDevices(*pulse, state);
  EXPECT_TRUE(state.labelsAvailable.get());
  EXPECT_EQ(state.inputDeviceId.get(), "default");
  EXPECT_EQ(state.outputDeviceId.get(), "default");
  // The default entry counts too: default plus lrk_mic makes 2 inputs, default plus lrk_speaker
  // and lrk_mic_feed makes 3 outputs.
  ASSERT_EQ(state.inputDevices.get()->size(), 2u);
  EXPECT_EQ(state.outputDevices.get()->size(), 3u);
  state.inputDeviceId.set("gone_mic");
  QCoro::waitFor(primeDeviceLabelsAsync(pulse, state));
  EXPECT_EQ(state.inputDeviceId.get(), "default");  // the first listed input
}

TEST(PulseDevices, WatchReportsDevicesThatComeAndGoUntilItEnds) {
  auto pulse = PulseConnection::create();
  int changes = 0;
  auto watch = pulse->watchDeviceChanges([&] { ++changes; });
  // pactl prints the new module's index. Text that is not a number becomes 0 through atoi, so the
  // check below catches a failed load.
  const int module = std::atoi(test::pactl("load-module module-null-sink sink_name=lrk_tmp_sink").c_str());
  ASSERT_GT(module, 0);
  ASSERT_TRUE(runUntil([&] { return changes > 0; }, 3s));
  // Without this the next wait would pass at once on the count left by the load.
  changes = 0;
  test::pactl("unload-module " + std::to_string(module));
  ASSERT_TRUE(runUntil([&] { return changes > 0; }, 3s));
  watch.reset();
  changes = 0;
  const int again = std::atoi(test::pactl("load-module module-null-sink sink_name=lrk_tmp_sink").c_str());
  // Silence can only be shown by waiting: a watch still alive gets time to report the load, and
  // later the unload.
  runFor(300ms);
  test::pactl("unload-module " + std::to_string(again));
  runFor(200ms);
  EXPECT_EQ(changes, 0);
}

// Points the client at a socket where no server listens, for the length of one test.
class NoServer : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = test::fixtureServer();
    ::setenv("PULSE_SERVER", "unix:/nonexistent/larkline/native", 1);
  }
  void TearDown() override { ::setenv("PULSE_SERVER", saved_.c_str(), 1); }
  // The working server's address, put back by TearDown, or earlier by a test that lets the server
  // return.
  std::string saved_;
};

TEST_F(NoServer, EveryOperationFailsClearlyWithoutACrash) {
  auto pulse = PulseConnection::create();
  // Failures here are not fatal, so one bad operation doesn't hide the ones after it. An exception
  // of another type is not caught and fails the test.
  const auto expectClearFailure = [](const std::function<void()>& operation, const char* what) {
    try {
      operation();
      ADD_FAILURE() << what << " succeeded without a server";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find("PulseAudio: "), std::string::npos) << what << ": " << e.what();
    }
  };
  expectClearFailure([&] { pulse->listSources(); }, "listing");
  expectClearFailure([&] { listPlatformDevices(*pulse); }, "device list");
  expectClearFailure(
      [&] {
        openMicrophone(
            pulse, [](Chunk) {}, "default", false);
      },
      "microphone");
  expectClearFailure(
      [&] {
        openSystemAudio(
            pulse, [](Chunk) {}, Language::English);
      },
      "system audio");
  ToneOutput tones(pulse);
  expectClearFailure([&] { tones.startTone(69.0, "default"); }, "tone");
  Player player(pulse);
  // The samples are there so that the refusal of an empty recording can't stand in for the missing
  // server.
  expectClearFailure([&] { player.play(std::vector<float>(100, 0.0f), 16000.0, [](PlayEnd) {}); }, "play");
  // Unlike the operations above, this question doesn't throw; without a server the answer is just
  // no.
  EXPECT_FALSE(canCaptureSystemAudio(*pulse));
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"});
  EXPECT_THROW(refreshDevices(*pulse, state), AudioError);
  EXPECT_TRUE(state.inputDevices.get()->empty());  // nothing changed
  try {
    pulse->listSources();
  } catch (const AudioError& e) {
    std::cout << "the message reads: " << e.what() << '\n';
  }
}

TEST_F(NoServer, AServerThatComesBackIsUsedAgainAndWatchedFromThen) {
  auto pulse = PulseConnection::create();
  int changes = 0;
  auto watch = pulse->watchDeviceChanges([&] { ++changes; });  // no server: nothing to report yet
  EXPECT_THROW(pulse->listSources(), AudioError);
  ::setenv("PULSE_SERVER", saved_.c_str(), 1);
  // The same connection object has to recover here. The sink is loaded only afterwards, so the
  // watch set up while no server was there must be live by then for the count to move.
  EXPECT_FALSE(pulse->listSources().empty());
  const int module = std::atoi(test::pactl("load-module module-null-sink sink_name=lrk_tmp_sink2").c_str());
  ASSERT_GT(module, 0);
  EXPECT_TRUE(runUntil([&] { return changes > 0; }, 3s));
  test::pactl("unload-module " + std::to_string(module));
}

}  // namespace
}  // namespace larkline
