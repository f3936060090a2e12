// Start, Stop, the source switch and its watchers, the output device, the controls' lifetime.
#include <gtest/gtest.h>

#include "monitor_fakes.h"

namespace larkline::testing {
namespace {

using Kind = FakeCaptureSource::Kind;

// For use on an idle controller with REC off: toggleRec flips the state, so a second call would
// end the recording instead of extending it. Settling at the end leaves no live answer due.
void record(MonitorHarness& h, int chunks) {
  h.startRunning();
  h.controller.toggleRec();
  for (int k = 0; k < chunks; ++k) ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.settle();
}

// Returns a copy of the entries from index `from` onwards. Tests note the log's size before an
// action and pass it here to see only what the action added.
std::vector<std::string> after(const std::vector<std::string>& log, std::size_t from) {
  return {log.begin() + static_cast<std::ptrdiff_t>(from), log.end()};
}

TEST(MonitorStart, OpensTheMicrophoneOnAClearedHistoryAndSaysDetecting) {
  MonitorHarness h;
  // A frame is put in first so that the empty history further down proves that Start cleared it.
  h.history.appendFrames(gateFrames(kChunkLength, 7.0));
  h.state.inputDeviceId.set("usb-mic");
  h.state.setEchoCancel(true);
  h.controller.start();

  // The log begins with the empty status that was there before Start. Comparing the whole list
  // fixes the order as well: the model is loaded before the microphone is opened.
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"", "Loading model…", "Starting mic…", "Detecting"}));
  EXPECT_EQ(h.busyLog, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_TRUE(h.frames().empty());
  EXPECT_EQ(h.controller.inputClock(), 0);
  ASSERT_EQ(h.capture.opens.size(), 1U);
  EXPECT_EQ(h.capture.opens[0].kind, Kind::Microphone);
  EXPECT_EQ(h.capture.opens[0].deviceId, "usb-mic");
  EXPECT_TRUE(h.capture.opens[0].echoCancel);
  EXPECT_EQ(h.devices.refreshTimesMs.size(), 1U);

  // A second Start while running does nothing.
  h.controller.start();
  // The ignored call opens nothing and, as the next check shows, sets no status either.
  EXPECT_EQ(h.capture.opens.size(), 1U);
  EXPECT_EQ(h.statuses.size(), 4U);
}

TEST(MonitorStart, OpensSystemAudioWithTheShareDialogTextInTheLanguageOfTheMoment) {
  MonitorHarness h;
  h.state.setLang(Language::Japanese);
  h.state.inputSource.set(InputSource::System);
  h.controller.start();
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"", "モデル読込中…",
                                                  "画面共有ダイアログ → 音声を共有 を選択", "検出中"}));
  ASSERT_EQ(h.capture.opens.size(), 1U);
  EXPECT_EQ(h.capture.opens[0].kind, Kind::SystemAudio);
  // The language goes along with the request to open, because the source has to show text of its
  // own to the user.
  EXPECT_EQ(h.capture.opens[0].language, Language::Japanese);
  // A finished status keeps its language.
  h.state.setLang(Language::English);
  // The status is finished text once it is set. Changing the language affects the next message and
  // does not translate the one on display.
  EXPECT_EQ(h.status(), "検出中");
}

TEST(MonitorStart, RetriesTheRefreshUpToThreeTimes200MsApartWhileNamesAreHidden) {
  struct Case {
    const char* name;
    int labelsFromCall;  // the refresh call that first sees names; -1 never
    std::vector<double> refreshOffsetsMs;
  };
  const std::vector<Case> cases = {
      {"names at once", 0, {0}},
      {"names at the second retry", 2, {0, 200, 400}},
      {"names never", -1, {0, 200, 400, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.devices.respond = [&h, &c](int call) {
      DeviceRefresh refresh = FakeDevices::labelledDevices();
      // The calls count from 0. With a value of 2, calls 0 and 1 hide the names and call 2 shows
      // them, which gives refreshes at 0, 200 and 400 ms. The test for -1 comes first because any
      // call number would be at least -1.
      refresh.labelsAvailable = c.labelsFromCall >= 0 && call >= c.labelsFromCall;
      refresh.applyTo(h.state);
      return PortResult::success();
    };
    const double t0 = h.nowMs();
    h.controller.start();
    // Monitoring already runs before the retries have had time to happen. Hidden names delay only
    // the end of the busy state, not the sound.
    EXPECT_TRUE(h.state.running.peek());
    h.settle();
    std::vector<double> offsets;
    for (const double t : h.devices.refreshTimesMs) offsets.push_back(t - t0);
    ASSERT_EQ(offsets.size(), c.refreshOffsetsMs.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_NEAR(offsets[i], c.refreshOffsetsMs[i], 1e-6);
    EXPECT_FALSE(h.controller.busy().peek());
    // Names that never appear are not an error: after the first refresh and three retries Start
    // ends as usual.
    EXPECT_EQ(h.status(), "Detecting");
  }
}

TEST(MonitorStart, BusyLastsUntilTheLastRetry) {
  MonitorHarness h;
  h.devices.respond = [&h](int) {
    DeviceRefresh refresh = FakeDevices::labelledDevices();
    refresh.labelsAvailable = false;
    refresh.applyTo(h.state);
    return PortResult::success();
  };
  h.controller.start();
  // Three retries 200 ms apart end at 600 ms. Checking at 599 and 600 pins down both that busy
  // lasts through the last retry and that it ends with it.
  h.timers.advanceMs(599);
  EXPECT_TRUE(h.controller.busy().peek());
  h.timers.advanceMs(1);
  EXPECT_FALSE(h.controller.busy().peek());
}

TEST(MonitorStart, AFailedWarmupIsReportedAtEveryStartAndTouchesNothing) {
  MonitorHarness h;
  h.detector.warmupFailure = "model.onnx: not a model";
  const WarningLog log;
  // Showing the controls starts a warmup in the background. Its failure is only logged, and it
  // must not keep a later Start from reporting the failure to the user.
  h.controller.controlsShown();
  h.history.appendFrames(gateFrames(kChunkLength, 3.0));
  // Two attempts show that a failed warmup is not taken as settled: the second Start reports the
  // error just like the first.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    h.controller.start();
    EXPECT_EQ(h.status(), "Error: model.onnx: not a model");
    EXPECT_FALSE(h.state.running.peek());
    EXPECT_FALSE(h.controller.busy().peek());
    // The frames put in beforehand are still there, because Start clears the history only once the
    // warmup has succeeded.
    EXPECT_EQ(h.frames().size(), 8U);
    EXPECT_TRUE(h.capture.opens.empty());
  }
  // One entry comes from the background warmup and one from each Start. The prefix tells which
  // step failed.
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"warmup: model.onnx: not a model", "start: model.onnx: not a model",
                                      "start: model.onnx: not a model"}));
}

TEST(MonitorStart, AnInputThatCannotOpenLeavesTheHistoryClearedAndMonitoringOff) {
  struct Case {
    const char* name;
    std::string failure;
    bool noMicrophone;
    Language language;
    std::string status;
    std::string logged;
  };
  // This text stands for what the platform reports. The rows that use it expect it in neither the
  // status nor the log, both of which carry the interface's wording.
  const std::string noMic = "no microphone: the default input is what an output plays (spk.monitor)";
  const std::vector<Case> cases = {
      {"permission refused", "Permission denied", false, Language::English, "Error: Permission denied",
       "Permission denied"},
      {"an empty message is still shown", "", false, Language::English, "Error: ", ""},
      // The platform's own text is replaced by the interface's, in the language of the moment.
      {"no microphone", noMic, true, Language::English,
       "Error: No microphone found (that input would record what the computer plays)",
       "No microphone found (that input would record what the computer plays)"},
      {"no microphone in Japanese", noMic, true, Language::Japanese,
       "エラー: マイクが見つかりません（その入力ではコンピュータの再生音を録ることになります）",
       "マイクが見つかりません（その入力ではコンピュータの再生音を録ることになります）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    h.state.setLang(c.language);
    h.history.appendFrames(gateFrames(kChunkLength, 3.0));
    // One row sets an empty text here and still expects a failure, so whether opening failed must
    // not be judged by whether there is a message.
    h.capture.nextFailure = c.failure;
    h.capture.nextNoMicrophone = c.noMicrophone;
    const WarningLog log;
    h.controller.start();
    EXPECT_EQ(h.status(), c.status);
    EXPECT_FALSE(h.state.running.peek());
    EXPECT_FALSE(h.controller.busy().peek());
    // Here the history is empty, unlike after a failed warmup: by the time the input is opened,
    // the clearing has already happened.
    EXPECT_TRUE(h.frames().empty());
    EXPECT_FALSE(h.controller.hasCapture());
    // The device list is refreshed only after an input has opened, so a failed opening leads to no
    // refresh.
    EXPECT_TRUE(h.devices.refreshTimesMs.empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"start: " + c.logged}));
  }
}

TEST(MonitorStart, AFailedRefreshAfterOpeningKeepsMonitoringAndShowsTheError) {
  MonitorHarness h;
  // Only the refresh fails, and it comes after the input has opened. The error goes to the status,
  // while the open input is kept and goes on delivering chunks.
  h.devices.respond = [](int) { return PortResult::failed("cannot read devices"); };
  const WarningLog log;
  h.controller.start();
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_TRUE(h.controller.hasCapture());
  EXPECT_EQ(h.status(), "Error: cannot read devices");
  EXPECT_FALSE(h.controller.busy().peek());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"start: cannot read devices"}));
  EXPECT_TRUE(h.capture.deliver(silentChunk()));
  EXPECT_EQ(h.frames().size(), 8U);
}

TEST(MonitorStart, ARefreshThatRepairsTheInputChoiceReconnectsAndEndsAtSourceSwitched) {
  MonitorHarness h;
  // With a delay, the reconnection is still opening when Start itself ends. Without it the overlap
  // of the two would not be visible.
  h.capture.openDelayMs = 50;
  // The first capture made the real list readable; "default" is not in it.
  h.devices.respond = [&h](int) {
    const DeviceRefresh refresh{true,
                                {{"alsa-in-1", "Headset", AudioDeviceKind::Input}},
                                {{"alsa-out-1", "Speakers", AudioDeviceKind::Output}}};
    // Applying the list replaces the chosen devices that are not in it. That changes the input
    // setting in the middle of Start, and the watcher answers with a reconnection.
    refresh.applyTo(h.state);
    return PortResult::success();
  };
  h.controller.start();
  h.timers.advanceMs(50);
  // Start has ended; the reconnection it caused is still opening, so Start and Stop stay disabled.
  EXPECT_EQ(h.status(), "Starting mic…");
  // Two operations overlap here, and busy has to hold until both are done. If the end of Start
  // cleared it, the log checked below would show a second true and false.
  EXPECT_TRUE(h.controller.busy().peek());
  h.settle();
  EXPECT_EQ(h.busyLog, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"", "Loading model…", "Starting mic…", "Detecting",
                                                  "Starting mic…", "Source switched"}));
  ASSERT_EQ(h.capture.opens.size(), 2U);
  EXPECT_EQ(h.capture.opens[1].deviceId, "alsa-in-1");
  EXPECT_EQ(h.capture.openInputs(), 1);
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_FALSE(h.controller.busy().peek());
  // The output choice was repaired by the same refresh, and it reaches the player by way of its
  // own watcher.
  EXPECT_EQ(h.player.sinkIds, (std::vector<std::string>{"alsa-out-1"}));
}

TEST(MonitorStop, ClosesTheInputClearsRecHoldAndRunningAndKeepsTheLevel) {
  MonitorHarness h;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  // Stopping while held is the harder case: Stop must release the flag and the frozen history too,
  // or the next run would begin with both still set.
  h.controller.toggleHold();
  const double level = h.state.inputLevelDb.peek();
  const std::size_t busyEntries = h.busyLog.size();
  h.controller.stop();
  EXPECT_EQ(h.status(), "Stopped");
  EXPECT_FALSE(h.state.running.peek());
  EXPECT_FALSE(h.state.held.peek());
  EXPECT_FALSE(h.history.frozen());
  EXPECT_EQ(h.capture.openInputs(), 0);
  // The handle counts how often it was stopped, so closing twice would show as well as not closing
  // at all.
  EXPECT_EQ(h.capture.handles[0]->stops, 1);
  EXPECT_EQ(h.state.inputLevelDb.peek(), level);
  // Only the entries added by Stop are compared: busy goes on and off once.
  EXPECT_EQ(std::vector<bool>(h.busyLog.begin() + static_cast<std::ptrdiff_t>(busyEntries), h.busyLog.end()),
            (std::vector<bool>{true, false}));
  // Stop while idle does nothing.
  h.controller.stop();
  EXPECT_EQ(h.capture.handles[0]->stops, 1);
}

TEST(MonitorStop, ARequestInFlightAndAWaitingChunkAreStillAnalysedAndAppended) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  ASSERT_TRUE(h.capture.deliver(loudChunk()));
  h.controller.stop();
  h.settle();
  // The first chunk is under way and the second waits. After Stop the first answer still comes in
  // and the waiting chunk is then sent, so the end of the take is not lost. Play differs in that
  // it discards both.
  ASSERT_EQ(h.detector.requests.size(), 2U);
  ASSERT_EQ(h.frames().size(), 16U);
  EXPECT_DOUBLE_EQ(h.frames()[8].timestamp, 0.128 + 0.00796875);
}

TEST(MonitorStop, WithRecOnTheRecordingEndsAndStaysAvailableForPlay) {
  MonitorHarness h;
  h.startRunning();
  h.controller.toggleRec();
  for (int k = 0; k < 3; ++k)
    ASSERT_TRUE(h.capture.deliver(constantChunk(0.01F * static_cast<float>(k + 1))));
  h.controller.stop();
  // Stop switches REC off but leaves the samples in the recorder, so Play can use them.
  EXPECT_FALSE(h.state.recording.peek());
  EXPECT_FALSE(h.recorder.isActive());
  EXPECT_EQ(h.recorder.sampleCount(), 3 * kChunkLength);
  h.controller.play();
  ASSERT_EQ(h.player.plays.size(), 1U);
  EXPECT_EQ(h.player.plays[0].sampleCount, 3 * kChunkLength);
  h.settle();
}

// ---- Switching ----

struct SwitchCase {
  const char* name;
  InputSource running;
  // The change acts on the state alone. The controller is not called by the test and has to notice
  // through its watchers.
  std::function<void(AppState&)> change;
  bool reconnects;
  // This matters only for rows that reconnect; the loop leaves before reading it for the others.
  Kind reopened;
  bool echoCancelBefore = false;  // the setting when monitoring starts
};

TEST(MonitorSwitch, TheWatchersReconnectOnlyWhatTheChangeConcerns) {
  const std::vector<SwitchCase> cases = {
      {"echo cancellation, microphone", InputSource::Mic, [](AppState& s) { s.setEchoCancel(true); }, true,
       Kind::Microphone},
      {"echo cancellation, system audio", InputSource::System, [](AppState& s) { s.setEchoCancel(true); },
       false, Kind::SystemAudio},
      {"input device, microphone", InputSource::Mic, [](AppState& s) { s.inputDeviceId.set("usb-mic"); },
       true, Kind::Microphone},
      {"input device, system audio", InputSource::System, [](AppState& s) { s.inputDeviceId.set("usb-mic"); },
       false, Kind::SystemAudio},
      {"source to system audio", InputSource::Mic,
       [](AppState& s) { s.inputSource.set(InputSource::System); }, true, Kind::SystemAudio},
      {"source to microphone", InputSource::System, [](AppState& s) { s.inputSource.set(InputSource::Mic); },
       true, Kind::Microphone},
      {"output device", InputSource::Mic, [](AppState& s) { s.outputDeviceId.set("usb-speaker"); }, false,
       Kind::Microphone},
      // The echo canceller's reference is the output's monitor: it moves with the output.
      {"output device, echo cancellation on", InputSource::Mic,
       [](AppState& s) { s.outputDeviceId.set("usb-speaker"); }, true, Kind::Microphone, true},
      {"output device, echo cancellation on, system audio", InputSource::System,
       [](AppState& s) { s.outputDeviceId.set("usb-speaker"); }, false, Kind::SystemAudio, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorHarness h;
    // Source and echo cancellation are set before Start, so they count as the starting point and
    // cause no reconnection of their own.
    h.state.inputSource.set(c.running);
    h.state.setEchoCancel(c.echoCancelBefore);
    h.startRunning();
    // Opening takes a while, as it does on a real server, so each status can be seen.
    h.capture.openDelayMs = 50;
    const std::size_t statusesBefore = h.statuses.size();
    c.change(h.state);
    h.settle();
    EXPECT_TRUE(h.state.running.peek());
    if (!c.reconnects) {
      // A change that does not concern the open input must leave no trace: no second opening and
      // no status, and the first input stays open.
      EXPECT_EQ(h.capture.opens.size(), 1U);
      EXPECT_EQ(h.statuses.size(), statusesBefore);
      EXPECT_EQ(h.capture.openInputs(), 1);
      continue;
    }
    ASSERT_EQ(h.capture.opens.size(), 2U);
    EXPECT_EQ(h.capture.opens[1].kind, c.reopened);
    // System audio is opened without a device id and, as the next check shows, without echo
    // cancellation, whatever the settings say. Both belong to the microphone only.
    EXPECT_EQ(h.capture.opens[1].deviceId,
              c.reopened == Kind::Microphone ? h.state.inputDeviceId.peek() : "");
    EXPECT_EQ(h.capture.opens[1].echoCancel, c.reopened == Kind::Microphone && h.state.echoCancel().peek());
    // The old input has to be closed, not just replaced; otherwise two would be open after the
    // switch.
    EXPECT_EQ(h.capture.handles[0]->stops, 1);
    EXPECT_EQ(h.capture.openInputs(), 1);
    const std::string opening =
        c.reopened == Kind::Microphone ? "Starting mic…" : "Share dialog → enable Share audio";
    EXPECT_EQ(after(h.statuses, statusesBefore), (std::vector<std::string>{opening, "Source switched"}));
  }
}

TEST(MonitorSwitch, ChangesWhileIdleWaitForTheNextStart) {
  MonitorHarness h;
  h.state.setEchoCancel(true);
  h.state.inputDeviceId.set("usb-mic");
  h.state.inputSource.set(InputSource::System);
  // The source goes to system audio and back. While idle neither step opens anything, and Start
  // later uses the settings as they stand then.
  h.state.inputSource.set(InputSource::Mic);
  EXPECT_TRUE(h.capture.opens.empty());
  EXPECT_EQ(h.statuses, (std::vector<std::string>{""}));
  h.startRunning();
  ASSERT_EQ(h.capture.opens.size(), 1U);
  EXPECT_EQ(h.capture.opens[0].deviceId, "usb-mic");
  EXPECT_TRUE(h.capture.opens[0].echoCancel);
}

TEST(MonitorSwitch, WhileHeldLeavesMonitoringRunningUnheldWithTheClockReleased) {
  MonitorHarness h;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  h.controller.toggleHold();
  ASSERT_TRUE(h.history.frozen());
  // This change makes the controller reconnect while HOLD is on. The new input starts unsuspended,
  // so the flag and the frozen history must be released with it, or the display would stand still
  // while sound comes in.
  h.state.setEchoCancel(true);
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_FALSE(h.state.held.peek());
  EXPECT_FALSE(h.history.frozen());
  EXPECT_FALSE(h.capture.handles.back()->suspended);
  EXPECT_EQ(h.status(), "Source switched");
}

TEST(MonitorSwitch, TheTimelineRunsOnAcrossASwitch) {
  MonitorHarness h;
  h.detector.delayMs = 300;
  h.startRunning();
  ASSERT_TRUE(h.capture.deliver(silentChunk()));
  ASSERT_TRUE(h.capture.deliver(loudChunk()));  // in flight across the switch
  // The old input is closed while its loud chunk is still being analysed. That chunk belongs to
  // the same take, so its answer is kept.
  h.state.inputDeviceId.set("usb-mic");
  ASSERT_TRUE(h.capture.deliver(silentChunk()));  // from the new input
  h.settle();
  ASSERT_EQ(h.frames().size(), 24U);
  for (std::size_t i = 0; i < 24; ++i) {
    // The silent chunk of the new input begins at 0.256 s, right after the two chunks of the old
    // one. Its gate frames arrive before the loud chunk's answer, yet all 24 frames end up on one
    // grid.
    EXPECT_DOUBLE_EQ(h.frames()[i].timestamp, 0.00796875 + 0.016 * static_cast<double>(i));
  }
}

TEST(MonitorSwitch, OverlappingSwitchesLeaveOneInputOpen) {
  MonitorHarness h;
  h.startRunning();
  h.capture.openDelayMs = 50;
  h.state.inputDeviceId.set("usb-mic");
  // 20 of the 50 ms have passed, so the second change comes while the first reconnection has no
  // input yet.
  h.timers.advanceMs(20);
  h.state.setEchoCancel(true);  // while the first reconnection is still opening
  h.settle();
  ASSERT_EQ(h.capture.handles.size(), 3U);
  EXPECT_EQ(h.capture.openInputs(), 1);
  // Handle 0 is the input from Start, 1 the overtaken reconnection and 2 the latest one. When an
  // overtaken opening completes, its input has to be stopped, since nobody would use or close it
  // later.
  EXPECT_EQ(h.capture.handles[0]->stops, 1);
  EXPECT_EQ(h.capture.handles[1]->stops, 1);  // closed, not just dropped
  EXPECT_TRUE(FakeCaptureSource::isOpen(*h.capture.handles[2]));
  // The last opening carries the newer setting, so the latest change wins.
  EXPECT_TRUE(h.capture.opens[2].echoCancel);
  EXPECT_FALSE(h.controller.busy().peek());
  EXPECT_EQ(h.status(), "Source switched");
}

TEST(MonitorSwitch, AnInputThatFinishesOpeningAfterPlayTookOverIsClosedAgain) {
  MonitorHarness h;
  record(h, 2);
  h.capture.openDelayMs = 50;
  // The reconnection needs 50 ms, and Play takes over before they are up.
  h.state.inputDeviceId.set("usb-mic");
  h.controller.play();  // Play is not blocked by the switch
  h.settle();
  EXPECT_FALSE(h.state.running.peek());
  // The input completes its opening during the replay. It must be closed then, because monitoring
  // has ended in the meantime, and it must not overwrite the status of the replay.
  EXPECT_EQ(h.capture.openInputs(), 0);
  EXPECT_EQ(h.status(), "Playback finished");
}

TEST(MonitorSwitch, AFailedSwitchEndsMonitoringWithTheOldInputClosed) {
  MonitorHarness h;
  h.startRunning();
  h.capture.nextFailure = "input device not found: usb-mic";
  h.state.inputDeviceId.set("usb-mic");
  EXPECT_EQ(h.status(), "Switch failed: input device not found: usb-mic");
  // The old input is closed before the new one is tried and is not reopened after the failure, so
  // monitoring cannot go on. The status names the switch as the cause.
  EXPECT_FALSE(h.state.running.peek());
  EXPECT_FALSE(h.controller.hasCapture());
  EXPECT_EQ(h.capture.openInputs(), 0);
  EXPECT_FALSE(h.controller.busy().peek());
  // Idle now: a further change does nothing until Start.
  h.state.inputDeviceId.set("default");
  // The two openings are the one from Start and the failed attempt. Going back to the earlier
  // device adds none, since the failure left the controller idle.
  EXPECT_EQ(h.capture.opens.size(), 2U);
}

TEST(MonitorInputLost, StopsLikeStopKeepingHistoryAndRecordingAndSaysWhyInTheLanguageOfTheMoment) {
  struct Case {
    Language language;
    std::string status;
  };
  const std::vector<Case> cases = {
      {Language::English, "Input lost: lost the sound server: Connection terminated"},
      {Language::Japanese,
       "入力が途切れました: サウンドサーバーとの接続が失われました: 接続が切断されました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    MonitorHarness h;
    h.state.setLang(c.language);
    record(h, 3);
    // HOLD and REC are both on when the input is lost, so the test can show that both are released
    // along with monitoring.
    h.controller.toggleHold();
    const std::size_t frames = h.frames().size();
    ASSERT_GT(frames, 0U);
    const WarningLog log;
    // The end comes from the input itself and not from a call to the controller. Frames and
    // recorded samples must survive it, as they do after Stop.
    h.capture.loseInput("lost the sound server: Connection terminated");
    EXPECT_EQ(h.status(), c.status);
    EXPECT_FALSE(h.state.running.peek());
    EXPECT_FALSE(h.state.recording.peek());
    EXPECT_FALSE(h.state.held.peek());
    EXPECT_FALSE(h.history.frozen());
    EXPECT_FALSE(h.controller.hasCapture());
    EXPECT_EQ(h.capture.openInputs(), 0);
    EXPECT_EQ(h.frames().size(), frames);
    EXPECT_FALSE(h.recorder.isActive());
    EXPECT_EQ(h.recorder.sampleCount(), 3 * kChunkLength);
    // The log keeps the original text in both rows, while the status shows it in the user's
    // language.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"input lost: lost the sound server: Connection terminated"}));
    // Stop has nothing left to do; Start opens a new input.
    h.controller.stop();
    // Stop does nothing while idle, so the reason for the loss stays readable instead of turning
    // into "Stopped".
    EXPECT_EQ(h.status(), c.status);
    h.startRunning();
    EXPECT_TRUE(h.state.running.peek());
    EXPECT_EQ(h.capture.handles.size(), 2U);
    EXPECT_TRUE(h.capture.deliver(loudChunk()));
  }
}

TEST(MonitorInputLost, TheEndOfAnInputAlreadyReplacedOrStoppedChangesNothing) {
  MonitorHarness h;
  h.startRunning();
  h.state.inputDeviceId.set("usb-mic");  // switches to a second input
  h.settle();
  ASSERT_EQ(h.capture.handles.size(), 2U);
  // Index 0 is the first input, which the switch has already replaced. Its end must be told apart
  // from the end of the current one, or a late message would stop monitoring that works.
  h.capture.loseInput("the input device went away", 0);
  EXPECT_TRUE(h.state.running.peek());
  EXPECT_EQ(h.status(), "Source switched");
  EXPECT_TRUE(h.capture.deliver(loudChunk()));

  h.controller.stop();
  // This one was the current input until Stop. The user has already ended it, so no loss is
  // reported.
  h.capture.loseInput("the input device went away", 1);
  EXPECT_EQ(h.status(), "Stopped");
}

TEST(MonitorOutput, EveryOutputDeviceChangeGoesToThePlayerEvenWhileIdle) {
  MonitorHarness h;
  h.state.outputDeviceId.set("usb-speaker");
  EXPECT_EQ(h.player.sinkIds, (std::vector<std::string>{"usb-speaker"}));
  h.state.outputDeviceId.set("usb-speaker");  // no change, nothing handed on
  h.startRunning();
  h.state.outputDeviceId.set("default");
  EXPECT_EQ(h.player.sinkIds, (std::vector<std::string>{"usb-speaker", "default"}));
  // Echo cancellation is off here. With it on, a change of output would also reopen the
  // microphone, as the table of switches above shows.
  EXPECT_EQ(h.capture.opens.size(), 1U);  // the input is not touched
}

TEST(MonitorControls, ShowingRefreshesWatchesAndWarmsUpAndHidingEndsTheWatch) {
  MonitorHarness h;
  h.controller.controlsShown();
  EXPECT_EQ(h.devices.refreshTimesMs.size(), 1U);
  EXPECT_EQ(h.devices.subscriptions, 1);
  EXPECT_EQ(h.detector.warmupCalls, 1);
  EXPECT_EQ(h.devices.unsubscriptions, 0);
  h.controller.controlsHidden();
  EXPECT_EQ(h.devices.unsubscriptions, 1);
  // Hiding twice must not end the subscription twice.
  h.controller.controlsHidden();
  EXPECT_EQ(h.devices.unsubscriptions, 1);
}

TEST(MonitorControls, ASuccessfulBackgroundWarmupSaysNothing) {
  MonitorHarness h;
  const WarningLog log;
  h.controller.controlsShown();
  // A failed warmup in the background leaves a "warmup:" entry in the log; a successful one leaves
  // none, so an entry means a problem.
  EXPECT_TRUE(log.messages().empty());
}

TEST(MonitorLifetime, AnAnswerArrivingAfterTheControllerIsGoneIsIgnored) {
  MemoryKeyValueStore store;
  // The parts are built one by one instead of through the harness because the controller has to be
  // destroyed while the timers and the state live on. Each part is declared after those it refers
  // to.
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};
  ManualTimers timers{clock};
  FrameHistory history{state, clock};
  FakeDetector detector{timers, clock};
  FakeCaptureSource capture{timers};
  FakeDevices devices{state, clock};
  Recorder recorder;
  RecorderAdapter recording{recorder};
  FakePlayer player{timers, clock};
  {
    // The inner block ends the controller's life while the detector still owes an answer.
    MonitorController controller{
        {state, history, detector, capture, devices, recording, player, clock, timers}};
    controller.start();
    ASSERT_TRUE(capture.deliver(loudChunk()));
  }
  EXPECT_EQ(capture.openInputs(), 0);  // the input closed with the controller
  // The pending answer comes due now. It must find out that the controller is gone before using
  // it, since touching the destroyed object would be undefined behaviour. The empty history shows
  // that nothing was added.
  timers.advanceMs(1000);
  EXPECT_TRUE(state.frames.peek()->empty());
}

}  // namespace
}  // namespace larkline::testing
