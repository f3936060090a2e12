// The analysis tool on real recordings and on bad input, called in-process.
#include "app/tools/analyze_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.h"
#include "core/export/wav_file.h"
#include "decimal_comma_locale.h"
#include "sung_tone.h"
#include "temp_folder.h"
#include "test_data.h"

namespace larkline {
namespace {

namespace fs = std::filesystem;

// The clips and the model are shared test data that the tests only read; whatever a run writes
// goes to the fixture's own folder.
const fs::path kMelodies = testing::sharedPath("testdata/melodies");
const fs::path kModel = testing::modelPath();

// Binary mode keeps each byte as written, so MIDI files can be compared with == and CSV text is
// not altered by newline translation. A file that cannot be opened reads as an empty string, which
// the callers' own checks then have to catch.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and empty
// streams.
class AnalyzeCommand : public ::testing::Test {
 protected:
  // Both streams are emptied first, so out_ and err_ hold only the latest run's text. A test that
  // needs the output of an earlier run must copy it before calling this again. The second argument
  // stays empty, and a run without --model is expected to end with "no built-in model".
  int run(const std::vector<std::string>& args) {
    out_.str({});
    err_.str({});
    return runAnalyzeCommand(args, {}, out_, err_);
  }

  const testing::TempFolder temp_{"analyze"};
  // Initialised from temp_, so it has to stay declared after it: members are built in the order of
  // declaration.
  const fs::path& folder_ = temp_.path();
  std::ostringstream out_;
  std::ostringstream err_;
};

// Onset and offset are in seconds, on the same scale as CsvFrame::time; midi is a note number,
// with 69 standing for 440 Hz.
struct GroundTruthNote {
  double onset;
  double offset;
  int midi;
};

// Each row is read as number, separator, number, separator, whole number. Reading ends at the
// first row that does not fit, without a failure, and a missing file gives an empty list, so
// callers need a check that enough was compared.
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
  double confidence;
  bool voiced;
};

// Reads the first four columns after the header and ignores the midi column behind them. A
// malformed line fails the test but does not abort it: the frames before it are still returned.
// sscanf takes its decimal point from the current C locale, so this parser needs one that writes a
// point; the locale test compares raw text instead.
std::vector<CsvFrame> readFrames(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  std::vector<CsvFrame> frames;
  while (std::getline(in, line)) {
    CsvFrame frame{};
    int voiced = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%d", &frame.time, &frame.hz, &frame.confidence, &voiced) !=
        4) {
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
    // Frames from all notes of a clip are pooled, so the 90 % rule below holds for the clip as a
    // whole and not for each note.
    int inside = 0;
    int close = 0;
    for (const auto& note : readNotes(kMelodies / (std::string(clip) + ".notes.csv"))) {
      // Skip the attack (the choir settles within 0.3 s) and stop at the note-off.
      for (const auto& frame : frames) {
        if (!frame.voiced || frame.time < note.onset + 0.3 || frame.time > note.offset) continue;
        ++inside;
        // The note's frequency is 440 * 2^((midi - 69) / 12), so MIDI 57 gives 220 Hz. A frame at
        // 226 Hz is then about 47 cents off and counts as close, while one at 227 Hz is about 54
        // cents off and does not.
        const double cents = 1200 * std::log2(frame.hz / (440 * std::exp2((note.midi - 69) / 12.0)));
        close += std::fabs(cents) <= 50 ? 1 : 0;
      }
    }
    // Without a minimum, a clip with no voiced frames would pass the next check as 0 >= 0.
    ASSERT_GT(inside, 50) << clip;
    EXPECT_GE(close, inside * 9 / 10) << clip << ": " << close << " of " << inside;
  }
}

TEST_F(AnalyzeCommand, SmoothingTakesTheSpikesOutOfTheVoiceAndKeepsEveryFrame) {
  const std::string wav = (kMelodies / "voice_oohs.wav").string();
  const fs::path rawCsv = folder_ / "raw.csv";
  const fs::path smoothCsv = folder_ / "smooth.csv";
  ASSERT_EQ(run({wav, "--model", kModel.string(), "--csv", rawCsv.string()}), kExitOk) << err_.str();
  ASSERT_EQ(run({wav, "--model", kModel.string(), "--smooth", "--csv", smoothCsv.string()}), kExitOk)
      << err_.str();
  const auto raw = readFrames(readText(rawCsv));
  const auto smooth = readFrames(readText(smoothCsv));
  // Fatal on a mismatch, because the loop at the end indexes both lists with the same i.
  ASSERT_EQ(smooth.size(), raw.size());
  const auto notes = readNotes(kMelodies / "voice_oohs.notes.csv");
  // Voiced frames inside notes (past a 50 ms attack) more than 3 semitones from the note.
  const auto farOff = [&](const std::vector<CsvFrame>& frames) {
    int count = 0;
    for (const auto& note : notes) {
      for (const auto& frame : frames) {
        if (!frame.voiced || frame.time < note.onset + 0.05 || frame.time > note.offset) continue;
        // An octave error is 1200 cents and lands far beyond the limit of 300, while ordinary
        // wavering around the note stays under it.
        const double cents = 1200 * std::log2(frame.hz / (440 * std::exp2((note.midi - 69) / 12.0)));
        count += std::fabs(cents) > 300 ? 1 : 0;
      }
    }
    return count;
  };
  // The raw run has to show the errors first; otherwise a count of zero after smoothing would
  // prove nothing.
  EXPECT_GE(farOff(raw), 2);  // the octave spikes at 1.54 s and 5.00 s
  EXPECT_EQ(farOff(smooth), 0);
  // Times and confidences must match exactly, not nearly: smoothing may move a frame's pitch but
  // has to leave these two columns alone.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    EXPECT_EQ(smooth[i].time, raw[i].time) << i;
    EXPECT_EQ(smooth[i].confidence, raw[i].confidence) << i;
  }
}

TEST_F(AnalyzeCommand, PrecisePitchReadsSteadySungNotesToWithinTwoCents) {
  // Notes from MIDI 40 to 84, each sung 0.6 s at one of four detunings, with 0.2 s of silence
  // between them, in one 16-bit file.
  struct Note {
    double start;
    double hz;
  };
  std::vector<Note> notes;
  std::vector<float> samples;
  const double detunings[] = {-15.0, 0.0, 8.0, 28.0};
  // The detunings are in cents and are taken in turn: MIDI 40 is sung at 39.85, 42 at 42.00, 44 at
  // 44.08, 46 at 46.28, then 48 at 47.85 again. That spreads the 23 notes over different distances
  // from the semitones.
  for (int midi = 40, i = 0; midi <= 84; midi += 2, ++i) {
    const double hz = testing::midiHz(midi + detunings[i % 4] / 100.0);
    // Taken before the tone is appended, so the start is the length of everything so far. It stays
    // right if the tone or the rest changes length.
    notes.push_back({static_cast<double>(samples.size()) / 16000.0, hz});
    const auto tone = testing::sungTone([&](double) { return hz; }, 0.6);
    samples.insert(samples.end(), tone.begin(), tone.end());
    // 3200 samples at 16000 Hz are the 0.2 s rest.
    samples.insert(samples.end(), 3200, 0.0F);
  }
  const auto wav = buildWav(samples, 16000);
  const fs::path file = folder_ / "notes.wav";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));

  // The median error of the voiced frames inside each note, past 0.1 s at either end.
  const auto medianErrors = [&](const std::vector<std::string>& extra) {
    const fs::path csv = folder_ / "frames.csv";
    std::vector<std::string> args{file.string(), "--model", kModel.string(), "--csv", csv.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and would not
    // compile in a lambda that returns one.
    EXPECT_EQ(run(args), kExitOk) << err_.str();
    const auto frames = readFrames(readText(csv));
    std::vector<double> medians;
    for (const Note& note : notes) {
      std::vector<double> errors;
      for (const auto& f : frames) {
        if (f.voiced && f.time > note.start + 0.1 && f.time < note.start + 0.5)
          errors.push_back(std::fabs(1200 * std::log2(f.hz / note.hz)));
      }
      EXPECT_GT(errors.size(), 15U) << note.hz;
      // Puts only the middle element in its sorted place, which is all a median needs. With an
      // even count it is the upper of the two middle ones: of 20 errors, index 10, the eleventh
      // smallest. A median keeps a few stray frames from deciding the result.
      std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2),
                       errors.end());
      // A note without voiced frames gets a huge error instead of being left out, so medians[i]
      // still belongs to notes[i] and the 2 cent limit fails for it.
      medians.push_back(errors.empty() ? 1e9 : errors[errors.size() / 2]);
    }
    return medians;
  };
  // Precise pitch is on unless --no-precise is given, so the default run is the refined one.
  const auto precise = medianErrors({});
  const auto model = medianErrors({"--no-precise"});
  double worstModel = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    EXPECT_LE(precise[i], 2.0) << notes[i].hz << " Hz";
    // Precise pitch is held to its limit on each note, but the model alone only at its worst,
    // since it may happen to be accurate on some of them.
    worstModel = std::max(worstModel, model[i]);
  }
  EXPECT_GT(worstModel, 5.0);  // the model alone is visibly off somewhere in the range
}

TEST_F(AnalyzeCommand, ResampledStereoInputGivesTheSameNotesAsTheMonoRender) {
  const fs::path mono = folder_ / "mono.csv";
  const fs::path stereo = folder_ / "stereo.csv";
  ASSERT_EQ(
      run({(kMelodies / "choir_aahs.wav").string(), "--model", kModel.string(), "--csv", mono.string()}),
      kExitOk);
  ASSERT_EQ(run({(kMelodies / "choir_aahs_48k_stereo.wav").string(), "--model", kModel.string(), "--threads",
                 "2", "--csv", stereo.string()}),
            kExitOk);
  const auto a = readFrames(readText(mono));
  const auto b = readFrames(readText(stereo));
  // Resampling and mixing down must not change the number of frames, as the two runs are compared
  // index by index.
  ASSERT_EQ(a.size(), b.size());
  int bothVoiced = 0;
  int agree = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A frame voiced in only one run has no pair of pitches to compare, so it counts neither for
    // nor against agreement.
    if (!a[i].voiced || !b[i].voiced) continue;
    ++bothVoiced;
    agree += std::fabs(1200 * std::log2(a[i].hz / b[i].hz)) < 50 ? 1 : 0;
  }
  ASSERT_GT(bothVoiced, 100);
  EXPECT_GE(agree, bothVoiced * 9 / 10);
}

TEST_F(AnalyzeCommand, WritesAMidiFileAndASummary) {
  const fs::path midi = folder_ / "flute.mid";
  ASSERT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--midi", midi.string()}),
            kExitOk);
  const std::string bytes = readText(midi);
  ASSERT_GE(bytes.size(), 62U);
  EXPECT_EQ(bytes.substr(0, 4), "MThd");
  // The summary has to be checked before notesBy runs the tool again, since each run empties out_.
  EXPECT_NE(out_.str().find("441 frames"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("notes"), std::string::npos);

  // The notes are the accurate segmenter's unless the simple rule is asked for; on this flute
  // the two find different notes.
  const auto notesBy = [&](const std::string& segmenter) {
    const fs::path other = folder_ / (segmenter + ".mid");
    EXPECT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--segmenter", segmenter,
                   "--midi", other.string()}),
              kExitOk)
        << err_.str();
    return readText(other);
  };
  // The default file must match the accurate one byte for byte. The inequality after it shows that
  // the option has an effect, without which this match would say little.
  EXPECT_EQ(bytes, notesBy("accurate"));
  EXPECT_NE(bytes, notesBy("simple"));
}

TEST_F(AnalyzeCommand, DecimalCommaLocalesWriteTheSameCsvAndSummary) {
  const auto analyze = [&](const fs::path& csv) {
    EXPECT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--csv", csv.string()}),
              kExitOk)
        << err_.str();
    // Copies the summary out now, because the next run clears out_.
    return std::pair{readText(csv), out_.str()};
  };
  const auto [csvUnderC, summaryUnderC] = analyze(folder_ / "c.csv");
  ASSERT_NE(csvUnderC.find(".0"), std::string::npos);  // decimals are there to be seen
  for (const char* name : testing::kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    testing::DecimalCommaLocale locale(name);
    // If the locale could not be set, the runs would use the ordinary decimal point and the
    // comparisons would pass without testing anything.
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
  // A megabyte at 1 Hz would be 32 GB of samples at 16 kHz.
  const fs::path oneHertz = folder_ / "one_hertz.wav";
  // At 1 Hz these 500000 samples last 500000 s; at 16 kHz that becomes 8 billion samples of 4
  // bytes each.
  const auto oneHertzBytes = buildWav(std::vector<float>(500000, 0.1F), 1);
  std::ofstream(oneHertz, std::ios::binary)
      .write(reinterpret_cast<const char*>(oneHertzBytes.data()),
             static_cast<std::streamsize>(oneHertzBytes.size()));

  // A cut Ogg stream: libsndfile gives its length as unknown (the largest count) and reads
  // none of it.
  const fs::path cut = folder_ / "cut.ogg";
  testing::writeMonoOgg((folder_ / "whole.ogg").string(), std::vector<float>(48000, 0.1F), 16000);
  fs::copy_file(folder_ / "whole.ogg", cut);
  fs::resize_file(cut, fs::file_size(cut) * 2 / 3);

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  // The usage cases that name an input give no model either, yet must end with kExitUsage, so the
  // arguments have to be checked before the model is looked for. The bad input cases name the real
  // model, which leaves the input as the only thing wrong.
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
      {{oneHertz.string(), "--model", kModel.string()}, kExitBadInput, "sample rate of 1 Hz is too low"},
      {{cut.string(), "--model", kModel.string()}, kExitBadInput, "cut.ogg: the file holds no audio"},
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
  // Checks the folder and not just the file: the tool must not create missing folders on the way
  // to its target.
  EXPECT_FALSE(fs::exists(target.parent_path()));

  // An existing file is replaced whole, and no temporary file stays beside it.
  const fs::path csv = folder_ / "out.csv";
  std::ofstream(csv) << "old contents";
  ASSERT_EQ(run({(kMelodies / "flute.wav").string(), "--model", kModel.string(), "--csv", csv.string()}),
            kExitOk);
  EXPECT_EQ(readText(csv).substr(0, 30), "time,hz,confidence,voiced,midi");
  // The folder was new when the test began, so the single entry must be out.csv; the count would
  // also reveal anything the failed run had left here.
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
  // The header is written by hand because a 16-bit file could not hold a NaN. These helpers write
  // the bytes as they lie in memory, so the file is a valid WAV only on a little-endian machine.
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  // The size leaves out the first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's header make 36. With 4096 floats the data is 16384 bytes and the field 16420.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(16000);
  // Bytes per second: 16000 frames of one 4-byte sample. The next two fields are the bytes per
  // frame and the bits per sample.
  u32(64000);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(dataBytes);
  out.write(reinterpret_cast<const char*>(samples.data()), dataBytes);
  // This stream is a named variable that lives until the test ends, so it must be closed here for
  // the tool to see the complete file.
  out.close();

  const fs::path csv = folder_ / "nan.csv";
  ASSERT_EQ(run({wav.string(), "--model", kModel.string(), "--csv", csv.string()}), kExitOk) << err_.str();
  EXPECT_NE(err_.str().find("2 samples were not finite"), std::string::npos) << err_.str();
  EXPECT_EQ(readText(csv).find("nan"), std::string::npos);
}

}  // namespace
}  // namespace larkline
