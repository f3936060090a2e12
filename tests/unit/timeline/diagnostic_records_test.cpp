/*
 * Pins down the exact JSON text produced from pitch frames, reference presses and the running
 * timeline, including field order and number format. The plain listings write numbers as JSON
 * numbers, while the tails and the confidence summary write them as quoted text with fixed
 * decimals. The frame tests share one constant list; the last test builds a timeline and freezes
 * it.
 */
#include "core/diagnostics/diagnostic_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "owned_cell_test_access.h"
#include "timeline_fixture.h"

namespace larkline {
namespace {

// 0.9125 lies just below the tie in binary, so three decimals give 0.912, not 0.913.
const std::vector<PitchFrame> kFrames = {
    {220, 0.9125, true, 0.008},
    {0, 0, false, 0.024},
    {440, 0.5, true, 0.04},
};

TEST(DiagnosticRecords, ListsTheFramesAndTheNewestFrame) {
  EXPECT_EQ(diagnostics::frames(kFrames),
            R"([{"hz":220,"confidence":0.9125,"voiced":true,"timestamp":0.008},)"
            R"({"hz":0,"confidence":0,"voiced":false,"timestamp":0.024},)"
            R"({"hz":440,"confidence":0.5,"voiced":true,"timestamp":0.04}])");
  EXPECT_EQ(diagnostics::lastFrame(kFrames), R"({"hz":440,"confidence":0.5,"voiced":true,"timestamp":0.04})");
  // With no frames, the single-object form gives null and the list form gives [], so the output is
  // still valid JSON.
  EXPECT_EQ(diagnostics::lastFrame({}), "null");
  EXPECT_EQ(diagnostics::frames({}), "[]");
}

TEST(DiagnosticRecords, VoicedTailTakesTheVoicedFramesAmongTheLastN) {
  EXPECT_EQ(diagnostics::voicedTail(kFrames), R"([{"t":"0.008","hz":"220.0","midi":"57.00","conf":"0.912"},)"
                                              R"({"t":"0.040","hz":"440.0","midi":"69.00","conf":"0.500"}])");
  // The count is applied before the voiced filter. The last two frames are the unvoiced one and
  // 440 Hz, so one entry remains; filtering first would have returned both voiced frames.
  EXPECT_EQ(diagnostics::voicedTail(kFrames, 2),
            R"([{"t":"0.040","hz":"440.0","midi":"69.00","conf":"0.500"}])");
  EXPECT_EQ(diagnostics::voicedTail(kFrames, 0), "[]");
}

TEST(DiagnosticRecords, RawTailShowsEveryFrameWithADashForNoPitch) {
  // A frequency of 0 has no MIDI number, because the formula takes its logarithm; 440 Hz gives 69.
  EXPECT_EQ(diagnostics::rawTail(kFrames, 2),
            R"([{"t":"0.024","hz":"0.0","midi":"-","conf":"0.000","voiced":false},)"
            R"({"t":"0.040","hz":"440.0","midi":"69.00","conf":"0.500","voiced":true}])");
  EXPECT_EQ(diagnostics::rawTail(kFrames), diagnostics::rawTail(kFrames, 3));
}

TEST(DiagnosticRecords, ConfDistSummarisesTheLastNConfidences) {
  // Unvoiced frames count too: (0.9125 + 0 + 0.5) / 3 = 0.4708, shown as 0.471.
  EXPECT_EQ(diagnostics::confDist(kFrames),
            R"({"n":3,"min":"0.000","max":"0.912","avg":"0.471","zeroCount":1})");
  EXPECT_EQ(diagnostics::confDist(kFrames, 1),
            R"({"n":1,"min":"0.500","max":"0.500","avg":"0.500","zeroCount":0})");
  // Infinity and NaN are not JSON numbers, so they can appear only because these fields are
  // quoted.
  EXPECT_EQ(diagnostics::confDist({}),
            R"({"n":0,"min":"Infinity","max":"-Infinity","avg":"NaN","zeroCount":0})");
}

TEST(DiagnosticRecords, ListsThePresses) {
  const std::vector<ReferencePress> presses = {{1, 60, 10.0625, 60}, {2, 62.5, 9, 0.05}};
  EXPECT_EQ(diagnostics::presses(presses), R"([{"id":1,"midi":60,"startTime":10.0625,"duration":60},)"
                                           R"({"id":2,"midi":62.5,"startTime":9,"duration":0.05}])");
}

TEST(DiagnosticRecords, StateShowsTheLiveClockEvenWhileFrozen) {
  testing::TimelineFixture timeline;
  timeline.history.appendFrames(testing::framesFrom(10.0, 1));
  setOwned(timeline.state.presses, makeSharedList<ReferencePress>({{1, 60, 10, 0.125}, {2, 62, 9, 1}}));
  // Freezing must come before the advance; afterwards the frozen and live times would both be
  // 10.0625 and the test would prove nothing.
  timeline.history.freezeClock();
  timeline.clock.advance(0.0625);
  // Press 1 runs from 10 to 10.125 and is active at 10.0625. Press 2 ended at 10, so it is counted
  // but not listed as active.
  EXPECT_EQ(diagnostics::state(timeline.history, timeline.state),
            R"({"lastFrameAudioTime":10,"lastFrameWallTime":64,"visualLastT":10.0625,"pressCount":2,)"
            R"("activePresses":[{"id":1,"midi":60,"startTime":10,"duration":0.125}],)"
            R"("inputLevelDb":-100,"inputThresholdDb":-55,"confidenceThreshold":0.4})");
}

}  // namespace
}  // namespace larkline
