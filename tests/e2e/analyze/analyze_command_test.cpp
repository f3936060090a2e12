// The analysis tool on real recordings and on bad input, called in-process.
#include "app/tools/analyze_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decimal_comma_locale.h"

namespace larkline {
namespace {

namespace fs = std::filesystem;

const fs::path kShared = LARKLINE_SHARED_DIR;
const fs::path kMelodies = kShared / "testdata/melodies";
const fs::path kModel = kShared / "models/swift-f0.onnx";

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class AnalyzeCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("larkline-analyze-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int run(std::vector<std::string> args) {
    out_.str({});
    err_.str({});
    return runAnalyzeCommand(args, {}, out_, err_);
  }

  fs::path folder_;
  std::ostringstream out_;
  std::ostringstream err_;
};

struct GroundTruthNote {
  double onset;
  double offset;
  int midi;
};

std::vector<GroundTruthNote> readNotes(const fs::path& csv) {
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // header
  std::vector<GroundTruthNote> notes;
  GroundTruthNote note{};
  char comma = 0;
  while (in >> note.onset >> comma >> note.offset >> comma >> note.midi) notes.push_back(note);
  return notes;
}

struct CsvFrame {
  double time;
  double hz;
  bool voiced;
};

std::vector<CsvFrame> readFrames(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<CsvFrame> frames;
  while (std::getline(in, line)) {
    CsvFrame frame{};
    int voiced = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%*f,%d", &frame.time, &frame.hz, &voiced) != 3) {
      ADD_FAILURE() << "bad CSV line: " << line;
      break;
    }
    frame.voiced = voiced == 1;
    frames.push_back(frame);
  }
  return frames;
}

TEST_F(AnalyzeCommand, VoicedFramesInsideNotesFollowTheMelody) {
  for (const char* clip : {"flute", "voice_oohs", "choir_aahs"}) {
    const fs::path csv = folder_ / (std::string(clip) + ".csv");
    ASSERT_EQ(run({(kMelodies / (std::string(clip) + ".wav")).string(), "--model", kModel.string(), "--csv",
                   csv.string()}),
              kExitOk)
        << err_.str();
    const auto frames = readFrames(readText(csv));
    int inside = 0;
    int close = 0;
    for (const auto& note : readNotes(kMelodies / (std::string(clip) + ".notes.csv"))) {
      // Skip the attack (the choir settles within 0.3 s) and stop at the note-off.
      for (const auto& frame : frames) {
        if (!frame.voiced || frame.time < note.onset + 0.3 || frame.time > note.offset) continue;
        ++inside;
        const double cents = 1200 * std::log2(frame.hz / (440 * std::exp2((note.midi - 69) / 12.0)));
        close += std::fabs(cents) <= 50 ? 1 : 0;
      }
    }
    ASSERT_GT(inside, 50) << clip;
    EXPECT_GE(close, inside * 9 / 10) << clip << ": " << close << " of " << inside;
  }
}

TEST_F(AnalyzeCommand, ResampledStereoInputGivesTheSameNotesAsTheMonoRender) {
  const fs::path mono = folder_ / "mono.csv";
  const fs::path stereo = folder_ / "stereo.csv";
  ASSERT_EQ(run({(kMelodies / "choir_aahs.wav").string(), "--model", kModel.string(), "--csv", mono.string()}),
            kExitOk);
  ASSERT_EQ(run({(kMelodies / "choir_aahs_48k_stereo.wav").string(), "--model", kModel.string(), "--threads", "2",
                 "--csv", stereo.string()}),
            kExitOk);
  const auto a = readFrames(readText(mono));
  const auto b = readFrames(readText(stereo));
  ASSERT_EQ(a.size(), b.size());
  int bothVoiced = 0;
  int agree = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a[i].voiced || !b[i].voiced) continue;
    ++bothVoiced;
    agree += std::fabs(1200 * std::log2(a[i].hz / b[i].hz)) < 50 ? 1 : 0;
  }
  ASSERT_GT(bothVoiced, 100);
  EXPECT_GE(agree, bothVoiced * 9 / 10);
}

TEST_F(AnalyzeCommand, WritesAMidiFileAndASummary) {
  const fs::path midi = folder_ / "flute.mid";
  ASSERT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--midi", midi.string()}), kExitOk);
  const std::string bytes = readText(midi);
  ASSERT_GE(bytes.size(), 62U);
  EXPECT_EQ(bytes.substr(0, 4), "MThd");
  EXPECT_NE(out_.str().find("441 frames"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("notes"), std::string::npos);
}

TEST_F(AnalyzeCommand, DecimalCommaLocalesWriteTheSameCsvAndSummary) {
  const auto analyze = [&](const fs::path& csv) {
    EXPECT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--csv", csv.string()}),
              kExitOk)
        << err_.str();
    return std::pair{readText(csv), out_.str()};
  };
  const auto [csvUnderC, summaryUnderC] = analyze(folder_ / "c.csv");
  ASSERT_NE(csvUnderC.find(".0"), std::string::npos);  // decimals are there to be seen
  for (const char* name : testing::kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    testing::DecimalCommaLocale locale(name);
    ASSERT_TRUE(locale.active()) << locale.problem();
    const auto [csv, summary] = analyze(folder_ / (std::string(name) + ".csv"));
    EXPECT_EQ(csv, csvUnderC);
    EXPECT_EQ(summary, summaryUnderC);
  }
}

TEST_F(AnalyzeCommand, BadInputGetsAClearMessageAndItsExitCode) {
  const fs::path notAudio = folder_ / "notes.txt";
  std::ofstream(notAudio) << "not audio at all";
  const fs::path empty = folder_ / "empty.wav";
  std::ofstream(empty).close();
  const fs::path badModel = folder_ / "model.onnx";
  std::ofstream(badModel) << "garbage";
  const std::string wav = (kMelodies / "flute.wav").string();

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{}, kExitUsage, "no input file"},
      {{wav, "--bogus", "1"}, kExitUsage, "unknown option --bogus"},
      {{wav, "--confidence", "1.5"}, kExitUsage, "--confidence"},
      {{wav, "--threads", "two"}, kExitUsage, "--threads"},
      {{wav, "--csv"}, kExitUsage, "--csv needs a value"},
      {{wav}, kExitBadModel, "no built-in model"},
      {{wav, "--model", badModel.string()}, kExitBadModel, "model"},
      {{(folder_ / "missing.wav").string(), "--model", kModel.string()}, kExitBadInput, "missing.wav"},
      {{notAudio.string(), "--model", kModel.string()}, kExitBadInput, "notes.txt"},
      {{empty.string(), "--model", kModel.string()}, kExitBadInput, "empty.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.code) << err_.str();
    EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
  }
}

TEST_F(AnalyzeCommand, AFailedWriteLeavesNoPartialFile) {
  const fs::path target = folder_ / "no-such-folder" / "out.csv";
  EXPECT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--csv", target.string()}),
            kExitWriteFailed);
  EXPECT_FALSE(fs::exists(target.parent_path()));

  // An existing file is replaced whole, and no temporary file stays beside it.
  const fs::path csv = folder_ / "out.csv";
  std::ofstream(csv) << "old contents";
  ASSERT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--csv", csv.string()}), kExitOk);
  EXPECT_EQ(readText(csv).substr(0, 30), "time,hz,confidence,voiced,midi");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(AnalyzeCommand, NonFiniteSamplesAreReplacedWithAWarning) {
  // A float WAV holding a NaN and an infinity among ordinary samples.
  const fs::path wav = folder_ / "nan.wav";
  std::vector<float> samples(4096, 0.25F);
  samples[10] = std::nanf("");
  samples[20] = INFINITY;
  std::ofstream out(wav, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(16000);
  u32(64000);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
  out.close();

  const fs::path csv = folder_ / "nan.csv";
  ASSERT_EQ(run({wav.string(), "--model", kModel.string(), "--csv", csv.string()}), kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("2 samples were not finite"), std::string::npos) << err_.str();
  EXPECT_EQ(readText(csv).find("nan"), std::string::npos);
}

}  // namespace
}  // namespace larkline
