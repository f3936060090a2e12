/*
 * Checks the text that buildCsv makes from a list of PitchFrames: a header line, then one line of
 * five fields for each frame, with line feeds between the lines and none at the end. Single frames
 * go through lastLine, which strips the header, so one table can cover the number formats. The
 * remaining tests compare whole texts or count line feeds.
 */
#include "core/export/csv_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "export_test_support.h"

namespace larkline {
namespace {

using test::unvoicedFrame;
using test::voicedFrame;

// Without a line feed rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
// With a final line feed the result would be empty.
std::string lastLine(const std::string& text) { return text.substr(text.rfind('\n') + 1); }

struct CsvLineCase {
  const char* name;
  PitchFrame frame;
  const char* line;
};

TEST(BuildCsv, WritesEachFrameWithFixedDecimals) {
  // The last field follows hz and ignores the voiced flag: 220 Hz is an octave below 440, so it
  // gives 69 - 12 = 57.0000 even in an unvoiced frame.
  const CsvLineCase cases[] = {
      {"gate frame", unvoicedFrame(0.00796875), "0.0080,0.000,0.0000,0,"},
      {"voiced A4", PitchFrame{.hz = 440, .confidence = 0.93, .voiced = true, .timestamp = 1.0},
       "1.0000,440.000,0.9300,1,69.0000"},
      {"hz 0 leaves the last field empty",
       PitchFrame{.hz = 0, .confidence = 0.5, .voiced = false, .timestamp = 2}, "2.0000,0.000,0.5000,0,"},
      {"an unvoiced frame with a frequency keeps its MIDI number", unvoicedFrame(0.5, 220),
       "0.5000,220.000,0.0000,0,57.0000"},
      {"a non-finite frequency leaves the last field empty",
       PitchFrame{.hz = INFINITY, .confidence = 0, .voiced = false, .timestamp = 3},
       "3.0000,Infinity,0.0000,0,"},
      {"a negative frequency leaves the last field empty", unvoicedFrame(3, -1), "3.0000,-1.000,0.0000,0,"},
      {"rounds the exact binary value, ties away from zero",
       PitchFrame{.hz = 261.6255653005986, .confidence = 0.03125, .voiced = true, .timestamp = 0.65625},
       "0.6563,261.626,0.0313,1,60.0000"},  // 0.65625 and 0.03125 are exact ties
  };
  for (const CsvLineCase& c : cases) {
    const std::vector<PitchFrame> frames = {c.frame};
    EXPECT_EQ(lastLine(buildCsv(frames)), c.line) << c.name;
  }
}

TEST(BuildCsv, OneFrameGivesTwoLinesWithoutAFinalLineFeed) {
  const std::vector<PitchFrame> frames = {voicedFrame(1.0, 440)};
  const std::string text = buildCsv(frames);
  EXPECT_EQ(text, "time,hz,confidence,voiced,midi\n1.0000,440.000,0.9000,1,69.0000");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(BuildCsv, AnEmptyHistoryGivesOnlyTheHeader) {
  EXPECT_EQ(buildCsv({}), "time,hz,confidence,voiced,midi");
}

TEST(BuildCsv, WritesOneLinePerFrameInOrder) {
  const std::vector<PitchFrame> frames = {
      unvoicedFrame(0.00796875),
      PitchFrame{.hz = 440, .confidence = 0.93, .voiced = true, .timestamp = 1.0},
      unvoicedFrame(1.016, 220),
  };
  EXPECT_EQ(buildCsv(frames),
            "time,hz,confidence,voiced,midi\n"
            "0.0080,0.000,0.0000,0,\n"
            "1.0000,440.000,0.9300,1,69.0000\n"
            "1.0160,220.000,0.0000,0,57.0000");
}

TEST(BuildCsv, WritesAFullHistory) {
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < 2813; ++i) frames.push_back(voicedFrame(test::frameTime(i), 440));
  const std::string text = buildCsv(frames);
  // The header and 2813 frame lines make 2814 lines, and line feeds stand only between them, hence
  // 2813.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2813);
  EXPECT_EQ(lastLine(text), "45.0000,440.000,0.9000,1,69.0000");  // 0.008 + 0.016 x 2812 = 45.0
}

}  // namespace
}  // namespace larkline
