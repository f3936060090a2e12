// `larkline score` on synthetic sung takes against MIDI and audio guides, through the real
// engine.
#include "app/tools/score_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/tools/exit_codes.h"
#include "audio_file.h"
#include "core/export/midi_file.h"
#include "midi_guide_file.h"
#include "sung_tone.h"
#include "temp_folder.h"
#include "test_data.h"

namespace larkline {
namespace {

namespace fs = std::filesystem;

// Times are those of the guide; a late take adds its delay when it is sung.
struct Planned {
  double onset;
  double seconds;
  int midi;
};

// A short melody with legato steps, a rest, a leap and a repeated note after a break.
const std::vector<Planned> kMelody = {{0.5, 0.5, 60}, {1.0, 0.5, 62}, {1.5, 0.7, 64}, {2.5, 0.5, 67},
                                      {3.0, 0.4, 65}, {3.5, 0.4, 65}, {3.9, 0.8, 60}};

// Take and MIDI guide are both made from kMelody, so they agree except for what a test changes on
// purpose: the delay, the transposition or the options.
class ScoreCommand : public ::testing::Test {
 protected:
  // The melody sung with a 5.5 Hz vibrato of 30 cents, `delay` seconds late, as a WAV file.
  fs::path singTake(const std::string& name, double delay = 0.0) {
    // The last note ends at 4.7 s, so a take without delay is 5.2 s long, with half a second of
    // silence at the end.
    const double end = kMelody.back().onset + kMelody.back().seconds;
    std::vector<float> samples(static_cast<std::size_t>((end + delay + 0.5) * 16000), 0.0F);
    for (const Planned& n : kMelody) {
      const auto tone = testing::sungTone(
          [&](double t) { return testing::midiHz(n.midi + 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t)); },
          n.seconds - 0.03);  // a short breath before the next note
      // The tone is copied over the silence already there and does not lengthen the buffer, which
      // is why the buffer is sized with the delay in it. Without delay the first note begins at
      // sample 8000.
      const auto at = static_cast<std::size_t>((n.onset + delay) * 16000);
      std::copy(tone.begin(), tone.end(), samples.begin() + static_cast<std::ptrdiff_t>(at));
    }
    fs::path path = folder_ / (name + ".wav");
    testing::writeMonoWav(path.string(), samples, 16000);
    return path;
  }

  fs::path midiGuide() {
    std::vector<NoteSegment> notes;
    for (const Planned& n : kMelody) {
      // The guide holds the full length of each note, without the sung breath and vibrato, so a
      // take is never a perfect copy of it.
      notes.push_back(
          {.startTime = n.onset, .endTime = n.onset + n.seconds, .pitchMidi = n.midi, .duration = n.seconds});
    }
    return testing::writeMidiGuide(folder_ / "guide.mid", notes);
  }

  // Runs the tool; returns the score it printed (NaN when it printed none).
  double score(std::vector<std::string> args, int expectedExit = kExitOk) {
    // Appended to the function's own copy of the arguments, so the callers list only what their
    // case is about.
    args.insert(args.end(), {"--model", testing::modelPath()});
    std::ostringstream out, err;
    EXPECT_EQ(runScoreCommand(args, {}, out, err), expectedExit) << err.str();
    // Kept for the tests that look for a message after the call.
    lastErr_ = err.str();
    // sscanf leaves the value alone when the output doesn't begin with a score. NaN then fails
    // both >= and <= checks, so a missing score cannot pass for a good or a bad one.
    double value = NAN;
    std::sscanf(out.str().c_str(), "score %lf", &value);
    return value;
  }

  const testing::TempFolder temp_{"score"};
  // Initialised from temp_, so it must stay declared after it.
  const fs::path& folder_ = temp_.path();
  std::string lastErr_;
};

TEST_F(ScoreCommand, ATakeScoresHighOnItsGuideAndLowTransposedOrLateWithoutItsLatency) {
  const std::string take = singTake("take").string();
  const std::string guide = midiGuide().string();
  EXPECT_GE(score({take, "--guide", guide}), 90.0);
  EXPECT_LE(score({take, "--guide", guide, "--transpose", "2"}), 10.0);
  // An octave away counts as right once --any-octave is given, unlike the two semitones above.
  EXPECT_GE(score({take, "--guide", guide, "--transpose", "12", "--any-octave"}), 90.0);

  const std::string late = singTake("late", 0.15).string();
  // At 0.15 s late, the end of a legato note is sung while the guide already holds the next one.
  // The option takes milliseconds, so 150 cancels the delay.
  const double uncompensated = score({late, "--guide", guide});
  const double compensated = score({late, "--guide", guide, "--latency", "150"});
  EXPECT_GE(compensated, 90.0);
  EXPECT_LE(uncompensated, compensated - 10.0);

  // The same take as an audio guide.
  EXPECT_GE(score({take, "--guide", take}), 90.0);

  // One row per guide note; every note hit.
  const fs::path csv = folder_ / "notes.csv";
  // Called directly and not through score(), because the text after the score is needed here.
  std::ostringstream out, err;
  ASSERT_EQ(runScoreCommand({take, "--guide", guide, "--csv", csv.string(), "--model", testing::modelPath()},
                            {}, out, err),
            kExitOk);
  // The comparison runs to the end of the output, so the hit count must be the last thing printed.
  EXPECT_EQ(out.str().substr(out.str().find(", notes hit")), ", notes hit 7/7\n");
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "onset_s,offset_s,midi,score,mean_cents,hit");
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    // The hit flag is the last column, so the last character of the line is enough.
    EXPECT_EQ(line.back(), '1') << line;
  }
  EXPECT_EQ(rows, 7);
}

TEST_F(ScoreCommand, BadGuidesAndOptionsGiveTheirExitCodes) {
  const std::string take = singTake("take").string();
  const std::string guide = midiGuide().string();
  const fs::path silence = folder_ / "silence.wav";
  // Two seconds of silence: a readable audio file that gives nothing to score against.
  testing::writeMonoWav(silence.string(), std::vector<float>(32000, 0.0F), 16000);
  const fs::path formatTwo = folder_ / "format2.mid";
  // The length is passed explicitly because the text contains zero bytes, at which a plain C
  // string would end.
  std::ofstream(formatTwo, std::ios::binary).write("MThd\0\0\0\6\0\2\0\1\1\xE0", 14);
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string message;
  };
  // Unusable input, wrong usage and a failed write each have their own exit code, and the message
  // must name what was wrong.
  const Case cases[] = {
      {{take, "--guide", (folder_ / "missing.mid").string()}, kExitBadInput, "cannot open"},
      {{take, "--guide", formatTwo.string()}, kExitBadInput, "MIDI format 2 is not supported"},
      {{take, "--guide", silence.string()}, kExitBadInput, "the guide has no sung or played notes"},
      {{take, "--guide", guide, "--track", "5"}, kExitBadInput, "has no track 5"},
      {{take, "--guide", take, "--track", "1"}, kExitBadInput, "--track applies to MIDI guides only"},
      {{(folder_ / "missing.wav").string(), "--guide", guide}, kExitBadInput, "missing.wav"},
      {{take}, kExitUsage, "no guide given"},
      {{take, "--guide", guide, "--transpose", "13"}, kExitUsage, "--transpose"},
      {{take, "--guide", guide, "--latency", "-5"}, kExitUsage, "--latency"},
      {{take, "--guide", guide, "--csv", (folder_ / "no" / "such.csv").string()},
       kExitWriteFailed,
       "such.csv"},
  };
  for (const Case& c : cases) {
    const double printed = score(c.args, c.exit);
    // A failed run must print no score at all, which score() reports as NaN.
    EXPECT_TRUE(std::isnan(printed)) << c.message;
    EXPECT_NE(lastErr_.find(c.message), std::string::npos) << lastErr_;
  }
  // The failed --csv case must not have created the missing folder.
  EXPECT_FALSE(fs::exists(folder_ / "no"));
}

}  // namespace
}  // namespace larkline
