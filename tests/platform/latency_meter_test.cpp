/*
 * Measures the delay from output to microphone on a live sound server with virtual devices.
 * SpeakerLoop joins the speaker to the microphone with a known delay, and measure() starts a
 * measurement and waits until its outcome is delivered. The tests compare outcomes for two delays,
 * then cover silence, unusable devices and cancelling. Nothing connects the two devices unless a
 * SpeakerLoop is alive, which the silent case depends on.
 */
#include "platform/latency_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/latency/latency_finder.h"
#include "platform/pulse_connection.h"
#include "pulse_test_support.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;
using test::runFor;
using test::runUntil;

// The speaker's monitor looped into the microphone's feed: what the output plays, the default
// input hears `latencyMs` later.
class SpeakerLoop {
 public:
  // pactl prints the index of the module it loaded, followed by a line break. The index is trimmed
  // and kept, since it is what unloading needs. The dont_move options pin both ends, so the server
  // cannot route the loop to other devices.
  explicit SpeakerLoop(int latencyMs) {
    module_ =
        test::pactl("load-module module-loopback source=lrk_speaker.monitor sink=lrk_mic_feed latency_msec=" +
                    std::to_string(latencyMs) + " source_dont_move=true sink_dont_move=true");
    while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
  }
  ~SpeakerLoop() {
    if (!module_.empty()) test::pactl("unload-module " + module_);
  }
  // Not copyable, because two copies would both unload the same module.
  SpeakerLoop(const SpeakerLoop&) = delete;
  SpeakerLoop& operator=(const SpeakerLoop&) = delete;
  // A loaded module is known by its index, so output that does not start with a digit means
  // loading failed.
  bool loaded() const { return !module_.empty() && std::isdigit(static_cast<unsigned char>(module_[0])); }

 private:
  std::string module_;
};

// Turns the callback into a return value by waiting until the outcome arrives. After a timeout it
// returns a default outcome, so the caller's checks still have something to read.
LatencyOutcome measure(LatencyMeter& meter, const std::string& input = "default",
                       const std::string& output = "default") {
  std::optional<LatencyOutcome> outcome;
  meter.measure(input, output, [&](const LatencyOutcome& o) { outcome = o; });
  EXPECT_FALSE(outcome.has_value());  // never inside measure()
  // Guards against a hang only: a measurement plays about five seconds.
  EXPECT_TRUE(runUntil([&] { return outcome.has_value(); }, 60s));
  EXPECT_FALSE(meter.running());
  return outcome.value_or(LatencyOutcome{});
}

TEST(LatencyMeter, RepeatsOnALoopbackAndFollowsItsLatency) {
  auto pulse = PulseConnection::create();
  LatencyMeter meter(pulse);
  std::vector<double> medians;
  // Two delays, because the measured value also contains the devices' own buffering, which is not
  // known beforehand. What the loop adds can be judged from the difference.
  for (const int loopMs : {60, 150}) {
    SCOPED_TRACE(loopMs);
    SpeakerLoop loop(loopMs);
    ASSERT_TRUE(loop.loaded());
    runFor(2s);  // the loopback settles its own latency
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
      const auto outcome = measure(meter);
      ASSERT_EQ(outcome.status, LatencyOutcome::Status::Measured) << outcome.error;
      runs.push_back(outcome.latencyMs);
      std::cout << "loopback " << loopMs << " ms: measured " << outcome.latencyMs << " ms ("
                << outcome.pulsesCounted << "/" << outcome.pulsesSent << " pulses)\n";
    }
    const auto [lo, hi] = std::minmax_element(runs.begin(), runs.end());
    // Three runs on the same loop have to agree within 5 ms, from the lowest to the highest.
    EXPECT_LE(*hi - *lo, 5.0);
    EXPECT_GE(*lo, static_cast<double>(loopMs) - 5.0);  // the loop's delay is a floor
    std::sort(runs.begin(), runs.end());
    // The middle of three sorted runs is the median, so one stray run does not shift the
    // comparison.
    medians.push_back(runs[1]);
  }
  ASSERT_EQ(medians.size(), 2U);
  // 150 ms less 60 ms leaves 90 ms. Delay common to both rounds cancels out in the subtraction, so
  // only the loop's change is left.
  EXPECT_NEAR(medians[1] - medians[0], 90.0, 10.0);
}

TEST(LatencyMeter, NothingLoopedIsReportedAsNothingCameBack) {
  auto pulse = PulseConnection::create();
  LatencyMeter meter(pulse);
  const auto outcome = measure(meter);
  EXPECT_EQ(outcome.status, LatencyOutcome::Status::NothingCameBack);
  EXPECT_EQ(outcome.pulsesSent, 7U);
  // Some pulses may be counted by chance, so the rule is fewer than the minimum, not zero.
  EXPECT_LT(outcome.pulsesCounted, kMinLatencyPulses);
}

TEST(LatencyMeter, UnusableDevicesFailWithTheReason) {
  auto pulse = PulseConnection::create();
  LatencyMeter meter(pulse);
  struct Case {
    const char* input;
    const char* output;
    const char* says;
  };
  // The three reasons differ: an input that does not exist, an input that exists but is an
  // output's monitor, and an output that does not exist. The text is searched for inside the
  // error, which may say more around it.
  for (const auto& c : {Case{"no_such_source", "default", "input device not found: no_such_source"},
                        Case{"lrk_speaker.monitor", "default", "no microphone"},
                        Case{"default", "no_such_sink", "output device not found: no_such_sink"}}) {
    SCOPED_TRACE(c.says);
    const auto outcome = measure(meter, c.input, c.output);
    EXPECT_EQ(outcome.status, LatencyOutcome::Status::Failed);
    EXPECT_NE(outcome.error.find(c.says), std::string::npos) << outcome.error;
  }
}

TEST(LatencyMeter, CancelEndsTheMeasurementWithoutAnOutcome) {
  auto pulse = PulseConnection::create();
  LatencyMeter meter(pulse);
  bool called = false;
  meter.measure("default", "default", [&](const LatencyOutcome&) { called = true; });
  ASSERT_TRUE(meter.running());
  // Half a second into a measurement of about five, so the cancelling falls in the middle of it.
  runFor(500ms);
  meter.cancel();
  EXPECT_FALSE(meter.running());
  // Gives an outcome already on its way the time to arrive, which would set the flag.
  runFor(1s);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace larkline
