/*
 * Tests how DetectorClient turns a worker that answers by callback into coroutines, with one model
 * load shared by its callers, numbered detect requests matched to their answers, and a busy flag.
 * DetectorClientTest puts FakeWorkers in the worker's place: it records the requests, and the test
 * gives the answers by calling `reply`, which resumes the waiting coroutine before it returns. A
 * warmup has to succeed before detect sends anything. RealWorkerTest runs the same client on the
 * real thread and model, where the answers need a running event loop.
 */
#include "control/detector/detector_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace larkline {
namespace {

// A worker that records what it is sent; the test answers through `reply`.
struct FakeWorkers {
  int created = 0;
  int inits = 0;
  std::vector<DetectRequest> sent;
  DetectorReplyHandler reply;

  DetectorWorkerFactory factory() {
    return [this](DetectorReplyHandler handler) {
      ++created;
      // Holds the handler of the newest worker only. A test that wants to answer as an earlier
      // worker has to copy `reply` before the next warmup.
      reply = std::move(handler);
      return std::make_unique<Link>(*this);
    };
  }

  struct Link final : DetectorWorkerLink {
    explicit Link(FakeWorkers& owner) : owner_(owner) {}
    void post(DetectorRequest request) override {
      // An init is counted but not answered, so a warmup stays pending until the test calls
      // `reply`.
      if (std::holds_alternative<InitRequest>(request)) ++owner_.inits;
      if (auto* detect = std::get_if<DetectRequest>(&request)) owner_.sent.push_back(std::move(*detect));
    }
    FakeWorkers& owner_;
  };
};

ResultReply result(std::int64_t id, std::vector<PitchFrame> frames) { return {id, std::move(frames)}; }

// Coroutines that park their results where the test can see them.
QCoro::Task<> collectWarmup(DetectorClient& client, std::optional<WarmupOutcome>& out) {
  out = co_await client.warmup();
}
// The samples are taken by value, because callers pass temporaries that are gone once the
// coroutine has suspended.
QCoro::Task<> collectDetect(DetectorClient& client, std::vector<float> samples, double t,
                            std::optional<std::vector<PitchFrame>>& out) {
  out = (co_await client.detect(samples, t)).frames;
}

std::vector<PitchFrame> framesAt(double hz) { return {{hz, 0.9, true, 0.008}}; }

class DetectorClientTest : public ::testing::Test {
 protected:
  // The order is fixed: the first warmup creates the worker and with it the handler that the reply
  // goes through.
  void warmUp() {
    std::optional<WarmupOutcome> outcome;
    collectWarmup(client, outcome);
    workers.reply(ReadyReply{});
    ASSERT_TRUE(outcome && *outcome);
  }

  // Declared before the client, so it is still there when the client and its link, which refers
  // back to it, are destroyed.
  FakeWorkers workers;
  DetectorClient client{workers.factory(), std::filesystem::path("model.onnx")};
};

TEST_F(DetectorClientTest, DetectBeforeWarmupYieldsNothingAtOnce) {
  std::optional<std::vector<PitchFrame>> frames;
  collectDetect(client, {0.1F, 0.2F}, 0, frames);
  ASSERT_TRUE(frames.has_value());
  // Without a loaded model detect gives an empty result instead of waiting or failing. It uses up
  // no request number and starts no worker.
  EXPECT_TRUE(frames->empty());
  EXPECT_FALSE(client.isBusy());
  EXPECT_EQ(client.nextId(), 1);
  EXPECT_EQ(workers.created, 0);
}

TEST_F(DetectorClientTest, ConcurrentWarmupsShareOneWorkerAndALoadIsNeverRepeated) {
  std::optional<WarmupOutcome> first;
  std::optional<WarmupOutcome> second;
  collectWarmup(client, first);
  collectWarmup(client, second);
  EXPECT_FALSE(first.has_value());
  workers.reply(ReadyReply{});
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  EXPECT_TRUE(*second);

  // Completes without another reply, because the client remembers that the model is ready.
  std::optional<WarmupOutcome> later;
  collectWarmup(client, later);
  ASSERT_TRUE(later && *later);
  EXPECT_EQ(workers.created, 1);
  EXPECT_EQ(workers.inits, 1);
}

TEST_F(DetectorClientTest, AFailedWarmupFailsEveryLaterCallWithTheSameTextAndNoNewWorker) {
  std::optional<WarmupOutcome> first;
  collectWarmup(client, first);
  // An error without a request number means that the load itself failed. With a number, as in the
  // worker error test below, it ends just that request.
  workers.reply(ErrorReply{std::nullopt, "model.onnx: not a model"});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->error, "model.onnx: not a model");
  for (int i = 0; i < 3; ++i) {
    std::optional<WarmupOutcome> again;
    collectWarmup(client, again);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->error, "model.onnx: not a model");
  }
  EXPECT_EQ(workers.created, 1);
}

TEST_F(DetectorClientTest, AnswersFindTheirRequestsInAnyOrderAndBusyLastsUntilTheLast) {
  warmUp();
  client.setOptions({.confidenceThreshold = 0.35, .fmin = {}, .fmax = {}});
  std::optional<std::vector<PitchFrame>> a;
  std::optional<std::vector<PitchFrame>> b;
  // 2048 samples at 16 kHz last 0.128 s, which is why the second chunk starts at that time.
  const std::vector<float> samples(2048, 0.25F);
  collectDetect(client, samples, 0.0, a);
  collectDetect(client, samples, 0.128, b);
  ASSERT_EQ(workers.sent.size(), 2U);
  EXPECT_EQ(workers.sent[0].id, 1);
  EXPECT_EQ(workers.sent[1].id, 2);
  EXPECT_EQ(workers.sent[1].chunkStartTime, 0.128);
  EXPECT_EQ(workers.sent[0].samples, samples);  // a copy of the caller's samples
  EXPECT_EQ(workers.sent[0].confidenceThreshold, 0.35);
  // The limits were left empty in the options, so the request carries the client's defaults.
  EXPECT_EQ(workers.sent[0].fmin, 46.875);
  EXPECT_EQ(workers.sent[0].fmax, 2093.75);
  EXPECT_TRUE(client.isBusy());

  // The second request is answered first, so matching by order of arrival would hand 220 Hz to the
  // wrong caller.
  workers.reply(result(2, framesAt(220)));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->at(0).hz, 220);
  EXPECT_FALSE(a.has_value());
  EXPECT_TRUE(client.isBusy());

  workers.reply(result(1, framesAt(110)));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->at(0).hz, 110);
  EXPECT_FALSE(client.isBusy());
  EXPECT_EQ(client.nextId(), 3);
}

TEST_F(DetectorClientTest, BusyIsClearedBeforeTheCallerResumes) {
  warmUp();
  // Starts as true, so the test also fails if the coroutine is never resumed.
  bool busyWhenResumed = true;
  auto observe = [](DetectorClient& c, bool& busy) -> QCoro::Task<> {
    co_await c.detect(std::vector<float>(256), 0);
    busy = c.isBusy();
  };
  observe(client, busyWhenResumed);
  workers.reply(result(1, {}));
  EXPECT_FALSE(busyWhenResumed);
}

TEST_F(DetectorClientTest, AStrayAnswerCompletesNothingButClearsBusyWhenNothingIsOutstanding) {
  warmUp();
  workers.reply(result(99, framesAt(440)));
  EXPECT_FALSE(client.isBusy());

  std::optional<std::vector<PitchFrame>> a;
  collectDetect(client, std::vector<float>(256), 0, a);
  // Request 1 is outstanding and 42 belongs to nobody, so the client has to stay busy and keep
  // waiting.
  workers.reply(result(42, framesAt(440)));
  EXPECT_FALSE(a.has_value());
  EXPECT_TRUE(client.isBusy());
  workers.reply(result(1, {}));
  EXPECT_TRUE(a.has_value());
}

TEST_F(DetectorClientTest, AWorkerErrorCompletesThatRequestEmptyAndIsReported) {
  warmUp();
  // The message handler is a plain function pointer, so its lambda can capture nothing and needs a
  // static to write to. It is cleared because a repeated run would find the old text.
  static std::string logged;
  logged.clear();
  const auto previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { logged += text.toStdString(); });
  std::optional<std::vector<PitchFrame>> a;
  collectDetect(client, std::vector<float>(2048), 0, a);
  workers.reply(ErrorReply{1, "inference failed"});
  // Put back before the assertions, since a failed ASSERT returns from the test and would leave
  // the handler installed.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->empty());
  EXPECT_FALSE(client.isBusy());
  EXPECT_EQ(logged, "worker detect error: inference failed");
}

TEST_F(DetectorClientTest, DisposeEndsTheWorkerAndALaterWarmupStartsANewOne) {
  warmUp();
  std::optional<std::vector<PitchFrame>> a;
  collectDetect(client, std::vector<float>(2048), 0, a);
  // Copied now, because the next warmup overwrites `workers.reply` with the handler of the new
  // worker.
  const DetectorReplyHandler oldReply = workers.reply;
  client.dispose();
  EXPECT_FALSE(client.hasWorker());
  ASSERT_TRUE(a.has_value());  // an outstanding request ends empty rather than never
  EXPECT_TRUE(a->empty());
  EXPECT_EQ(client.nextId(), 2);

  oldReply(result(1, framesAt(440)));  // a late answer of the ended worker is ignored
  warmUp();
  EXPECT_EQ(workers.created, 2);
  std::optional<std::vector<PitchFrame>> b;
  collectDetect(client, std::vector<float>(2048), 0, b);
  EXPECT_EQ(workers.sent.back().id, 2);  // numbers are never reused
  workers.reply(result(2, {}));
  EXPECT_TRUE(b.has_value());
}

}  // namespace
}  // namespace larkline

namespace larkline {
namespace {

// The real worker thread behind the client: replies come back through the event loop.
class RealWorkerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "control_detector";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so one is made only where none exists yet. In
    // the other case `app_` stays empty and the teardown destroys nothing.
    if (QCoreApplication::instance() == nullptr) app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  static void TearDownTestSuite() { app_.reset(); }

  static inline std::unique_ptr<QCoreApplication> app_;
};

TEST_F(RealWorkerTest, LoadsTheModelAndAnswersAChunkOnTheInterfaceThread) {
  DetectorClient client(threadDetectorWorkerFactory(),
                        std::filesystem::path(LARKLINE_SHARED_DIR) / "models/swift-f0.onnx");
  // waitFor runs an event loop until the task is done. Blocking the thread in another way would
  // keep the worker's reply from being delivered.
  const auto outcome = QCoro::waitFor(client.warmup());
  ASSERT_TRUE(outcome) << outcome.error;

  std::vector<float> tone(2048);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000.0));
  client.setOptions({.confidenceThreshold = 0.5, .fmin = {}, .fmax = {}});
  const auto frames = QCoro::waitFor(client.detect(tone, 1.28)).frames;
  // One frame for every 256 samples: 2048 / 256 = 8.
  ASSERT_EQ(frames.size(), 8U);
  EXPECT_NEAR(frames[3].hz, 220, 220 * 0.03);
  EXPECT_TRUE(frames[3].voiced);
  // A frame is stamped with the middle of its samples. For samples 0 to 255 that is 127.5, or
  // about 0.008 s after the start of the chunk.
  EXPECT_DOUBLE_EQ(frames[0].timestamp, 1.28 + 127.5 / 16000);
  EXPECT_FALSE(client.isBusy());

  // Asked for, the class distributions come along: one row of the model's classes per frame,
  // and the frames stay exactly as without them.
  ASSERT_EQ(client.classes().count(), 200U);
  client.setOptions({.distributions = true});
  const Detection withRows = QCoro::waitFor(client.detect(tone, 1.28));
  ASSERT_EQ(withRows.frames.size(), 8U);
  ASSERT_EQ(withRows.probabilities.size(), 8U * 200U);
  for (std::size_t u = 0; u < 8; ++u) {
    EXPECT_EQ(withRows.frames[u].hz, frames[u].hz);
    // The rows lie one after another in a flat array, so frame 3 has elements 600 to 799.
    const auto row = std::span(withRows.probabilities).subspan(u * 200, 200);
    EXPECT_NEAR(std::accumulate(row.begin(), row.end(), 0.0), 1.0, 1e-3);
    // The most probable class should lie at the pitch of the tone, which ties the order of a row
    // to the list of class centres.
    const auto peak = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
    EXPECT_NEAR(client.classes().centresHz[peak], 220, 220 * 0.03);
  }
  client.setOptions({.distributions = false});
  EXPECT_TRUE(QCoro::waitFor(client.detect(tone, 1.28)).probabilities.empty());
}

TEST_F(RealWorkerTest, AMissingModelFailsTheWarmupWithTheLoadersText) {
  DetectorClient client(threadDetectorWorkerFactory(), std::filesystem::path("/nonexistent/model.onnx"));
  const auto outcome = QCoro::waitFor(client.warmup());
  EXPECT_FALSE(outcome);
  EXPECT_NE(outcome.error.find("model.onnx"), std::string::npos) << outcome.error;
  const auto again = QCoro::waitFor(client.warmup());
  EXPECT_EQ(again.error, outcome.error);
}

}  // namespace
}  // namespace larkline
