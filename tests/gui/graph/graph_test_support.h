#pragma once
// What the graph's widget tests share: one application object, a timeline on a manual clock,
// and a tone starter whose completions the test releases by hand.
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock/manual_clock.h"
#include "core/clock/manual_timers.h"
#include "core/notation/pitch_math.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/timeline/frame_history.h"
#include "core/timeline/reference_presses.h"
#include "core/timeline/view_window.h"
#include "core/values/pitch_frame.h"
#include "ui/graph/pitch_graph.h"
#include "ui/graph/tone_starter.h"

namespace larkline::testing {

// The process's one application object. It is destroyed when the tests end, before the exit
// handlers: a function-level static would outlive Qt's own device list and crash at exit.
class ApplicationEnvironment final : public ::testing::Environment {
 public:
  static QApplication& get() {
    if (!app_) {
      static int argc = 1;
      static char name[] = "graph_tests";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
    return *app_;
  }
  void TearDown() override { app_.reset(); }

 private:
  static inline std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

inline QApplication& application() { return ApplicationEnvironment::get(); }

// Starts complete only when the test says so; counts the voices left sounding.
class FakeToneStarter final : public ToneStarter {
 public:
  struct Request {
    int midi;
    Done done;
    bool completed = false;
  };

  void startTone(int midi, Done done) override { requests.push_back({midi, std::move(done)}); }
  void releaseTone(const ToneVoice& voice) override {
    live.erase(voice.id);
    ++releases;
  }

  // Completes request i with a new voice, or with a failure.
  void complete(std::size_t i, bool ok = true) {
    Request& r = requests.at(i);
    ASSERT_FALSE(r.completed);
    r.completed = true;
    if (!ok) {
      r.done(std::nullopt, "no output");
      return;
    }
    const ToneVoice voice{.id = nextId++, .midi = static_cast<double>(r.midi)};
    live.insert(voice.id);
    r.done(voice, "");
  }
  void completeAll() {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!requests[i].completed) complete(i);
    }
  }

  std::vector<Request> requests;
  std::set<std::uint64_t> live;
  int releases = 0;
  std::uint64_t nextId = 1;
};

inline PitchFrame voicedFrame(double midi, double t) {
  return {.hz = midiToHz(midi), .confidence = 0.9, .voiced = true, .timestamp = t};
}

struct GraphFixture {
  explicit GraphFixture(ToneStarter* tonesOverride = nullptr)
      : tonesPort(tonesOverride ? *tonesOverride : tones) {
    application();
  }

  MemoryKeyValueStore store;
  AppState state{{store, std::nullopt, "en"}};
  ManualClock clock{64.0};
  ManualTimers timers{clock};
  FrameHistory history{state, clock};
  ViewWindow view{state};
  ReferencePresses presses{state, history, timers};
  FakeToneStarter tones;
  ToneStarter& tonesPort;

  PitchGraphPorts ports() {
    return {.state = state, .history = history, .view = view, .presses = presses, .tones = tonesPort};
  }

  const std::vector<ReferencePress>& pressList() const { return *state.presses.peek(); }

  // An 840 x 480 graph drawn by hand (no refresh timer), with the guide's bars when one is given
  // (placed with the score's latency when a scoring is given).
  std::unique_ptr<PitchGraph> graph(const GuideSession* guide = nullptr,
                                    const GuideScoring* scoring = nullptr) {
    PitchGraphPorts with = ports();
    with.guide = guide;
    with.scoring = scoring;
    auto made = std::make_unique<PitchGraph>(with);
    made->setRefreshTimerActive(false);
    made->resize(840, 480);
    made->resizeGraph();
    return made;
  }
};

}  // namespace larkline::testing
