#include "core/detect/detector_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "core/detect/mailbox.h"
#include "sung_tone.h"
#include "test_data.h"

namespace larkline {
namespace {

using namespace std::chrono_literals;

constexpr double kFmin = 46.875;
constexpr double kFmax = 2093.75;
constexpr auto kPatience = 30s;  // generous: sanitizer builds on a busy machine are slow

// A worker whose replies land in a queue the test drains.
class WorkerFixture {
 public:
  explicit WorkerFixture(DetectorWorker::Options options = {})
      : worker_(
            [this](DetectorReply reply) {
              { const std::lock_guard hold(gate_); }  // a test may hold the worker here
              replies_.push(std::move(reply));
            },
            options) {}

  // While held, the worker stops at its next reply; messages posted meanwhile queue up.
  std::mutex& gate() { return gate_; }

  void post(DetectorRequest request) { worker_.post(std::move(request)); }

  DetectorReply next() {
    auto reply = replies_.takeFor(kPatience);
    if (!reply) throw std::runtime_error("no reply from the worker");
    return std::move(*reply);
  }

  ResultReply nextResult() {
    auto reply = next();
    if (!std::holds_alternative<ResultReply>(reply)) throw std::runtime_error("expected a result");
    return std::get<ResultReply>(std::move(reply));
  }

  bool quiet(std::chrono::milliseconds wait) { return !replies_.takeFor(wait).has_value(); }

  void initAndWait() {
    post(InitRequest{testing::modelPath()});
    const auto reply = next();
    if (!std::holds_alternative<ReadyReply>(reply)) throw std::runtime_error("model did not load");
  }

 private:
  std::mutex gate_;
  Mailbox<DetectorReply> replies_;
  DetectorWorker worker_;  // last: stops before the queue it feeds goes away
};

DetectRequest detect(std::int64_t id, std::vector<float> samples, double start = 0.0) {
  return DetectRequest{id, std::move(samples), start, 0.6, kFmin, kFmax};
}

std::vector<float> choirChunk() {
  return testing::readF32(testing::sharedPath("testdata/detector-golden/choir_note_2048.f32"));
}

TEST(DetectorWorker, LoadsThenAnswersWithFramesOfTheRequest) {
  WorkerFixture w;
  w.initAndWait();
  w.post(detect(7, choirChunk(), 3.5));
  const ResultReply result = w.nextResult();
  EXPECT_EQ(result.id, 7);
  ASSERT_EQ(result.frames.size(), 8u);
  for (std::size_t u = 0; u < 8; ++u) {
    EXPECT_DOUBLE_EQ(result.frames[u].timestamp, 3.5 + (256.0 * static_cast<double>(u) + 127.5) / 16000.0);
    // The middle of a sung A4 (MIDI 69)
    EXPECT_NEAR(result.frames[u].hz, 440.0, 440.0 * 0.03) << u;
    EXPECT_TRUE(result.frames[u].voiced) << u;
  }
}

TEST(DetectorWorker, PreciseRequestsRefineVoicedFramesUsingThePreviousChunk) {
  // A low sung note (B2 + 17 cents): the first frames' windows reach back across the chunk's
  // start and the last frames' past its end.
  const double truth = testing::midiHz(47.17);
  const auto tone = testing::sungTone([&](double) { return truth; }, 0.512);
  const auto chunk = [&](std::size_t k) {
    return std::vector<float>(tone.begin() + static_cast<std::ptrdiff_t>(k * 2048),
                              tone.begin() + static_cast<std::ptrdiff_t>((k + 1) * 2048));
  };
  WorkerFixture w;
  w.initAndWait();
  const auto worstCents = [&](const ResultReply& r) {
    double worst = 0;
    for (const auto& f : r.frames) {
      EXPECT_TRUE(f.voiced);
      worst = std::max(worst, std::abs(1200.0 * std::log2(f.hz / truth)));
    }
    return worst;
  };
  DetectRequest plain = detect(1, chunk(1), 0.128);
  w.post(plain);
  const double model = worstCents(w.nextResult());
  for (std::size_t k = 0; k < 4; ++k) {
    DetectRequest request =
        detect(static_cast<std::int64_t>(10 + k), chunk(k), 0.128 * static_cast<double>(k));
    request.precise = true;
    w.post(std::move(request));
    const ResultReply result = w.nextResult();
    ASSERT_EQ(result.frames.size(), 8u);
    EXPECT_LT(worstCents(result), 1.0) << "chunk " << k;
  }
  // A chunk that does not continue the last one (a dropped chunk before it) is refined alone.
  DetectRequest alone = detect(20, chunk(2), 0.256);
  alone.precise = true;
  w.post(std::move(alone));
  EXPECT_LT(worstCents(w.nextResult()), 1.0);
  EXPECT_GT(model, 3.0);  // without the refinement the model's own value is further off
}

TEST(DetectorWorker, LoadsFromBytesAsFromAFile) {
  WorkerFixture w;
  w.post(InitRequest{testing::readBytes(testing::modelPath())});
  EXPECT_TRUE(std::holds_alternative<ReadyReply>(w.next()));
  w.post(detect(1, choirChunk()));
  EXPECT_EQ(w.nextResult().frames.size(), 8u);
}

TEST(DetectorWorker, RequestLengthsGiveWholeHopsOfFrames) {
  WorkerFixture w;
  w.initAndWait();
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},   {255, 0}, {256, 1},
                                                       {511, 1}, {512, 2}, {2048, 8}};
  std::int64_t id = 100;
  for (const auto& [samples, frames] : cases) {
    w.post(detect(++id, std::vector<float>(samples, 0.2f), 1.0));
    const ResultReply result = w.nextResult();
    EXPECT_EQ(result.id, id);
    ASSERT_EQ(result.frames.size(), frames) << samples;
    if (frames > 0) {
      EXPECT_DOUBLE_EQ(result.frames[0].timestamp, 1.0 + 127.5 / 16000.0);
    }
  }
}

TEST(DetectorWorker, DetectBeforeAnyModelGetsAnEmptyResult) {
  WorkerFixture w;
  w.post(detect(1, choirChunk()));
  const ResultReply result = w.nextResult();
  EXPECT_EQ(result.id, 1);
  EXPECT_TRUE(result.frames.empty());
}

TEST(DetectorWorker, DetectWhileTheModelLoadsIsAnsweredAtOnceWithoutFrames) {
  WorkerFixture w;
  {
    // Queue the init and the request behind it together, so the worker meets them back to back.
    const std::lock_guard hold(w.gate());
    w.post(detect(1, choirChunk()));
    w.post(InitRequest{testing::modelPath()});
    w.post(detect(2, choirChunk()));
  }
  EXPECT_TRUE(w.nextResult().frames.empty());  // request 1: no model yet
  // Loading takes a millisecond or more; the request behind it does not wait for it.
  const DetectorReply first = w.next();
  ASSERT_TRUE(std::holds_alternative<ResultReply>(first));
  EXPECT_EQ(std::get<ResultReply>(first).id, 2);
  EXPECT_TRUE(std::get<ResultReply>(first).frames.empty());
  EXPECT_TRUE(std::holds_alternative<ReadyReply>(w.next()));
  w.post(detect(3, choirChunk()));
  EXPECT_EQ(w.nextResult().frames.size(), 8u);
}

TEST(DetectorWorker, FailedLoadReportsWithoutIdAndLeavesTheWorkerServingEmptyResults) {
  const std::vector<std::byte> notAModel(100, std::byte{0x42});
  const ModelSource sources[] = {std::filesystem::path("/nonexistent/model.onnx"), notAModel};
  for (const auto& source : sources) {
    WorkerFixture w;
    w.post(InitRequest{source});
    const DetectorReply reply = w.next();
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(reply));
    EXPECT_FALSE(std::get<ErrorReply>(reply).id.has_value());
    EXPECT_FALSE(std::get<ErrorReply>(reply).error.empty());
    for (std::int64_t id = 1; id <= 2; ++id) {
      w.post(detect(id, choirChunk()));
      const ResultReply result = w.nextResult();
      EXPECT_EQ(result.id, id);
      EXPECT_TRUE(result.frames.empty());
    }
  }
}

TEST(DetectorWorker, OtherMessagesGetNoAnswer) {
  WorkerFixture w;
  w.initAndWait();
  w.post(OtherRequest{"ping"});
  w.post(OtherRequest{""});
  EXPECT_TRUE(w.quiet(100ms));
  w.post(detect(5, choirChunk()));
  EXPECT_EQ(w.nextResult().id, 5);  // the next reply is this request's
}

TEST(DetectorWorker, AFailedRequestAnswersWithItsIdAndTheNextOneIsServed) {
  DetectorWorker::Options options;
  options.engine.maxSamples = 4096;  // a longer request fails inside the engine
  WorkerFixture w(options);
  w.initAndWait();
  w.post(detect(10, std::vector<float>(8192, 0.1f)));
  const DetectorReply reply = w.next();
  ASSERT_TRUE(std::holds_alternative<ErrorReply>(reply));
  EXPECT_EQ(std::get<ErrorReply>(reply).id, std::optional<std::int64_t>(10));
  EXPECT_FALSE(std::get<ErrorReply>(reply).error.empty());
  w.post(detect(11, choirChunk()));
  const ResultReply next = w.nextResult();
  EXPECT_EQ(next.id, 11);
  EXPECT_EQ(next.frames.size(), 8u);
}

TEST(DetectorWorker, RepliesComeInRequestOrderFromManySenders) {
  WorkerFixture w;
  w.initAndWait();
  constexpr int kSenders = 3, kEach = 4;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&w, s] {
      for (int i = 0; i < kEach; ++i) w.post(detect(s * 100 + i, std::vector<float>(512, 0.3f)));
    });
  for (auto& t : senders) t.join();
  std::vector<int> nextOfSender(kSenders, 0);
  for (int n = 0; n < kSenders * kEach; ++n) {
    const ResultReply result = w.nextResult();
    const int sender = static_cast<int>(result.id / 100);
    ASSERT_LT(sender, kSenders);
    EXPECT_EQ(result.id % 100, nextOfSender[sender]++);  // each sender's requests in its order
    EXPECT_EQ(result.frames.size(), 2u);
  }
}

TEST(DetectorWorker, StopsCleanlyWithRequestsAndALoadInFlight) {
  for (int round = 0; round < 3; ++round) {
    WorkerFixture w;
    w.post(InitRequest{testing::modelPath()});
    for (int i = 0; i < 20; ++i) w.post(detect(i, choirChunk()));
  }  // destroyed while busy: no hang, no crash, no race
}

}  // namespace
}  // namespace larkline
