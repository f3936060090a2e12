// A sound server that dies under a running capture, and one that comes back: on a daemon of the
// test's own (pulse-fixture.sh in a directory of its own), so the shared one stays up for the
// other tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "platform/audio_error.h"
#include "platform/latency_meter.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_player.h"
#include "platform/pulse_ports.h"
#include "platform/pulse_stream.h"
#include "platform/pulse_tone_output.h"
#include "platform/system_audio_check.h"
#include "pulse_test_support.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

// A private daemon that this process's new connections reach while the object lives.
class PrivateServer {
 public:
  PrivateServer()
      : script_(std::string(LARKLINE_SOURCE_DIR) + "/tests/platform/pulse-fixture.sh"),
        dir_(std::string(LARKLINE_BINARY_DIR) + "/pulse-fixture-loss") {
    if (const char* server = std::getenv("PULSE_SERVER")) previous_ = server;
    setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
  }
  ~PrivateServer() {
    command("stop");
    if (previous_) {
      setenv("PULSE_SERVER", previous_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // The fixture's output, which names the outcome ("pulse-fixture: daemon …", "… killed").
  std::string command(const std::string& what) const { return test::run(script_ + " " + what + " " + dir_); }

 private:
  std::string script_;
  std::string dir_;
  std::optional<std::string> previous_;
};

struct Listener {
  std::size_t chunks = 0;
  std::optional<std::string> endedBecause;
};

std::unique_ptr<Capture> listen(const std::shared_ptr<PulseConnection>& pulse, Listener& into) {
  return openMicrophone(
      pulse, [&into](Chunk) { ++into.chunks; }, "default", false,
      [&into](const std::string& reason) { into.endedBecause = reason; });
}

TEST(PulseServerLoss, AKilledServerEndsTheCaptureAndTheSameConnectionCapturesAgainWhenItReturns) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  const auto pulse = PulseConnection::create();
  Listener first;
  auto capture = listen(pulse, first);
  ASSERT_TRUE(runUntil([&] { return first.chunks >= 2; }, 10s));

  server.command("kill");
  // The deadline guards against a hang; the loss is seen as soon as the socket closes.
  ASSERT_TRUE(runUntil([&] { return first.endedBecause.has_value(); }, 10s));
  EXPECT_EQ(first.endedBecause->rfind("lost the sound server: ", 0), 0U) << *first.endedBecause;
  EXPECT_EQ(first.endedBecause->find("OK"), std::string::npos) << *first.endedBecause;
  const std::size_t heard = first.chunks;
  runFor(300ms);
  EXPECT_EQ(first.chunks, heard);  // nothing after the end

  // While the server is gone an open names the cause, never libpulse's text for success.
  try {
    Listener none;
    listen(pulse, none);
    FAIL() << "opened an input without a server";
  } catch (const AudioError& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.find(": OK"), std::string::npos) << text;
    EXPECT_NE(text.find("Connection refused"), std::string::npos) << text;
  }

  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  Listener second;
  capture = listen(pulse, second);
  EXPECT_TRUE(runUntil([&] { return second.chunks >= 2; }, 10s));
  EXPECT_FALSE(second.endedBecause.has_value());
  capture->stop();
}

TEST(PulseServerLoss, AStalledServerIsNamedAsNotAnsweringAndServesAgainOnceItGoesOn) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  const auto pulse = PulseConnection::create();
  ASSERT_EQ(pulse->serverInfo().defaultSource, "lrk_mic");  // connected before the stall

  ASSERT_NE(server.command("pause").find("paused"), std::string::npos);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"server information", [&] { pulse->serverInfo(); }},
      {"input list", [&] { pulse->listSources(); }},
      {"open the microphone",
       [&] {
         openMicrophone(
             pulse, [](Chunk) {}, "default", false);
       }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    try {
      operation();
      ADD_FAILURE() << "a stalled server answered";
    } catch (const AudioError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("no answer from the sound server"), std::string::npos) << text;
      EXPECT_EQ(text.find(": OK"), std::string::npos) << text;
    }
  }
  ASSERT_NE(server.command("resume").find("resumed"), std::string::npos);
  EXPECT_EQ(pulse->serverInfo().defaultSource, "lrk_mic");
}

// A port operation's outcome: its failure's text, or none on success.
using Outcome = std::optional<std::string>;

QCoro::Task<> awaitInto(QCoro::Task<PortResult> task, Outcome& failure, bool& finished) {
  failure = (co_await std::move(task)).failure;
  finished = true;
}

QCoro::Task<PortResult> asResult(QCoro::Task<CaptureOpening> open) {
  CaptureOpening opened = co_await std::move(open);
  if (!opened.handle) co_return PortResult::failed(opened.failure);
  co_await opened.handle->stop();
  co_return PortResult::success();
}

QCoro::Task<PortResult> asResult(QCoro::Task<ToneVoice> start, ToneOutput& tones) {
  std::optional<std::string> failure;
  try {
    const ToneVoice voice = co_await std::move(start);
    tones.releaseTone(voice);
  } catch (const AudioError& e) {
    failure = e.what();
  }
  co_return failure ? PortResult::failed(*failure) : PortResult::success();
}

bool listsOutput(const AppState& state, const std::string& id) {
  const auto& outputs = *state.outputDevices.peek();
  return std::any_of(outputs.begin(), outputs.end(),
                     [&](const AudioDeviceEntry& device) { return device.deviceId == id; });
}

// Any task that fails with AudioError, as a port result.
template <typename T>
QCoro::Task<PortResult> caught(QCoro::Task<T> task) {
  std::optional<std::string> failure;
  try {
    co_await std::move(task);
  } catch (const AudioError& e) {
    failure = e.what();
  }
  co_return failure ? PortResult::failed(*failure) : PortResult::success();
}

std::vector<float> quietSound() { return std::vector<float>(4000, 0.01F); }  // 0.25 s at 16 kHz

TEST(PulseServerLoss, OnAStalledServerThePortsLeaveTheUiThreadRunningAndFailWithTheCause) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"});
  const auto pulse = PulseConnection::create();
  PulseCaptureSource capture(pulse);
  PulseDeviceDirectory devices(pulse, state);
  ToneOutput tones(pulse);
  Player player(pulse);
  PulsePlaybackPort playback(player);
  ASSERT_TRUE(QCoro::waitFor(devices.refreshDevices()).ok());  // connected before the stall
  CaptureOpening held = QCoro::waitFor(capture.openMicrophone("default", false, [](Chunk) {}, {}));
  ASSERT_TRUE(held.handle) << held.failure;

  ASSERT_NE(server.command("pause").find("paused"), std::string::npos);
  const std::vector<std::pair<const char*, std::function<QCoro::Task<PortResult>()>>> operations = {
      {"device refresh", [&] { return devices.refreshDevices(); }},
      {"open the microphone",
       [&] { return asResult(capture.openMicrophone("default", false, [](Chunk) {}, {})); }},
      {"open a named microphone with echo cancellation",
       [&] { return asResult(capture.openMicrophone("lrk_mic", true, [](Chunk) {}, {})); }},
      {"open the computer's sound",
       [&] { return asResult(capture.openSystemAudio(Language::English, [](Chunk) {}, {})); }},
      {"hold", [&] { return held.handle->suspend(); }},
      {"the first reference tone", [&] { return asResult(tones.startToneAsync(69.0, "default"), tones); }},
      {"replay", [&] { return playback.play(quietSound(), 16000.0); }},
      {"unlock device names", [&] { return caught(primeDeviceLabelsAsync(pulse, state)); }},
      {"system audio support", [&] { return caught(canCaptureSystemAudioAsync(pulse)); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    Outcome failure;
    bool finished = false;
    bool ranMeanwhile = false;
    auto waiting = awaitInto(operation(), failure, finished);
    // Queued behind the operation's start: it runs only if the operation left the thread free.
    QTimer::singleShot(0, [&] { ranMeanwhile = !finished; });
    // The deadline guards against a hang; the operation gives up after its own timeout.
    ASSERT_TRUE(runUntil([&] { return finished; }, 20s));
    EXPECT_TRUE(ranMeanwhile) << "the UI thread waited for the server";
    ASSERT_TRUE(failure.has_value()) << "a stalled server answered";
    EXPECT_NE(failure->find("no answer from the sound server"), std::string::npos) << *failure;
    EXPECT_EQ(failure->find(": OK"), std::string::npos) << *failure;
  }

  // Asked while no reading can succeed: it answers at once, and no.
  SystemAudioCheck systemAudio(pulse);
  EXPECT_FALSE(systemAudio.available());

  ASSERT_NE(server.command("resume").find("resumed"), std::string::npos);
  QCoro::waitFor(held.handle->stop());
  EXPECT_TRUE(QCoro::waitFor(devices.refreshDevices()).ok());
  std::size_t chunks = 0;
  CaptureOpening again =
      QCoro::waitFor(capture.openMicrophone("default", false, [&](Chunk) { ++chunks; }, {}));
  ASSERT_TRUE(again.handle) << again.failure;
  EXPECT_TRUE(runUntil([&] { return chunks >= 2; }, 10s));
  EXPECT_TRUE(QCoro::waitFor(again.handle->suspend()).ok());
  EXPECT_TRUE(QCoro::waitFor(again.handle->resume()).ok());
  QCoro::waitFor(again.handle->stop());
  const PortResult tone = QCoro::waitFor(asResult(tones.startToneAsync(69.0, "default"), tones));
  EXPECT_TRUE(tone.ok()) << *tone.failure;
  EXPECT_TRUE(tones.isOpen());
  const PortResult replayed = QCoro::waitFor(playback.play(quietSound(), 16000.0));
  EXPECT_TRUE(replayed.ok()) << *replayed.failure;
  const PortResult primed = QCoro::waitFor(caught(primeDeviceLabelsAsync(pulse, state)));
  EXPECT_TRUE(primed.ok()) << *primed.failure;
  EXPECT_TRUE(listsOutput(state, "lrk_speaker"));
  EXPECT_TRUE(QCoro::waitFor(canCaptureSystemAudioAsync(pulse)));
  // The deadline guards against a hang; the failed reading is followed by one that succeeds.
  EXPECT_TRUE(runUntil([&] { return systemAudio.available(); }, 20s));
}

TEST(PulseServerLoss, OnAStalledServerALatencyMeasurementLeavesTheUiThreadRunningAndFailsWithTheCause) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  const auto pulse = PulseConnection::create();
  ASSERT_EQ(pulse->serverInfo().defaultSource, "lrk_mic");  // connected before the stall
  LatencyMeter meter(pulse);

  struct Case {
    const char* name;
    std::chrono::milliseconds measuredBeforeTheStall;  // 0: the server stalls before the start
  };
  for (const Case& c : {Case{"stalled before the start", 0ms}, Case{"stalled while measuring", 1500ms}}) {
    SCOPED_TRACE(c.name);
    std::optional<LatencyOutcome> outcome;
    bool ranMeanwhile = false;
    if (c.measuredBeforeTheStall == 0ms) {
      ASSERT_NE(server.command("pause").find("paused"), std::string::npos);
    }
    meter.measure("default", "default", [&](const LatencyOutcome& o) { outcome = o; });
    // Queued behind the start: it runs only if the start left the thread free.
    QTimer::singleShot(0, [&] { ranMeanwhile = !outcome.has_value(); });
    if (c.measuredBeforeTheStall > 0ms) {
      runFor(c.measuredBeforeTheStall);
      ASSERT_TRUE(meter.running());
      ASSERT_NE(server.command("pause").find("paused"), std::string::npos);
    }
    // The deadline guards against a hang; the meter gives up after the connection's timeout.
    const bool ended = runUntil([&] { return outcome.has_value(); }, 20s);
    ASSERT_NE(server.command("resume").find("resumed"), std::string::npos);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ranMeanwhile) << "the UI thread waited for the server";
    EXPECT_FALSE(meter.running());
    EXPECT_EQ(outcome->status, LatencyOutcome::Status::Failed);
    EXPECT_NE(outcome->error.find("no answer from the sound server"), std::string::npos) << outcome->error;
    EXPECT_EQ(outcome->error.find(": OK"), std::string::npos) << outcome->error;

    // Served again: a whole measurement runs (nothing is looped back on this server).
    std::optional<LatencyOutcome> again;
    meter.measure("default", "default", [&](const LatencyOutcome& o) { again = o; });
    ASSERT_TRUE(runUntil([&] { return again.has_value(); }, 60s));
    EXPECT_EQ(again->status, LatencyOutcome::Status::NothingCameBack) << again->error;
    EXPECT_EQ(again->pulsesSent, 7U);
  }
}

// This process's streams on the server: `kind` is "sink-inputs" or "source-outputs".
std::size_t ourStreams(const std::string& kind) {
  const std::string listing = test::pactl("list " + kind);
  const std::string mark = "application.process.id = \"" + std::to_string(getpid()) + "\"";
  std::size_t count = 0;
  for (auto at = listing.find(mark); at != std::string::npos; at = listing.find(mark, at + 1)) ++count;
  return count;
}

struct BlockCounter {
  std::atomic<int> calls{0};
  static void onRead(pa_stream*, std::size_t, void* self) { ++static_cast<BlockCounter*>(self)->calls; }
};

TEST(PulseServerLoss, AStreamTheServerAnswersAfterTheTimeoutIsDisconnectedAndNeverHeardFrom) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  const auto pulse = PulseConnection::create();
  ASSERT_EQ(pulse->serverInfo().defaultSource, "lrk_mic");  // connected before the stall
  ASSERT_EQ(ourStreams("sink-inputs") + ourStreams("source-outputs"), 0U);
  Player player(pulse);

  ASSERT_NE(server.command("pause").find("paused"), std::string::npos);
  // A record stream given up on as every input's open gives up on one.
  auto reader = std::make_unique<BlockCounter>();
  pa_stream* record = nullptr;
  {
    auto l = pulse->lock();
    RecordStreamSetup setup;
    setup.onRead = &BlockCounter::onRead;
    setup.userdata = reader.get();
    record = beginRecordStream(*pulse, l, setup, "lrk_mic");
  }
  EXPECT_FALSE(QCoro::waitFor(pulse->settle([&] { return !streamStarting(record); })));
  {
    auto l = pulse->lock();
    EXPECT_THROW(confirmStream(*pulse, l, record, false, "the input"), AudioError);
    closeStream(record);
  }
  reader.reset();  // a late callback into it would be a use after free (asan build)
  // The replay's playback stream, started by its task.
  bool ended = false;
  const std::optional<std::string> replayFailure =
      QCoro::waitFor(caught(player.playAsync(quietSound(), 16000.0, [&](PlayEnd) { ended = true; }))).failure;
  ASSERT_TRUE(replayFailure.has_value()) << "a stalled server answered";
  EXPECT_NE(replayFailure->find("no answer from the sound server"), std::string::npos) << *replayFailure;

  ASSERT_NE(server.command("resume").find("resumed"), std::string::npos);
  // The server answers in order: once this reply is in, so are the late answers to the opens,
  // and the main loop disconnects the streams on its next turn.
  EXPECT_EQ(pulse->serverInfo().defaultSource, "lrk_mic");
  runFor(500ms);
  EXPECT_EQ(ourStreams("source-outputs"), 0U);
  EXPECT_EQ(ourStreams("sink-inputs"), 0U);
  EXPECT_FALSE(ended);  // the failed replay never ends
  EXPECT_FALSE(player.isPlaying());

  // And the connection serves as before.
  const PortResult replayed = QCoro::waitFor(PulsePlaybackPort(player).play(quietSound(), 16000.0));
  EXPECT_TRUE(replayed.ok()) << *replayed.failure;
}

TEST(PulseServerLoss, TheDeviceListsFollowAServerThatComesBackWithoutAnyoneAsking) {
  PrivateServer server;
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"});
  const auto pulse = PulseConnection::create();
  PulseDeviceDirectory devices(pulse, state);
  ASSERT_TRUE(QCoro::waitFor(devices.refreshDevices()).ok());
  ASSERT_TRUE(listsOutput(state, "lrk_speaker"));
  Subscription watching = devices.watchDeviceChanges();

  server.command("kill");
  runFor(1500ms);  // a failed refresh or two meanwhile
  ASSERT_NE(server.command("start").find("fixture: daemon"), std::string::npos);
  test::pactl("load-module module-null-sink sink_name=lrk_back sink_properties=device.description=Back");
  // The deadline guards against a hang; the retries run at most 8 s apart.
  EXPECT_TRUE(runUntil([&] { return listsOutput(state, "lrk_back"); }, 30s));
  watching.reset();
}

}  // namespace
}  // namespace larkline
