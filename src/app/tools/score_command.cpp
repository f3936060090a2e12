/*
 * Scores one recorded take against a guide melody and reports the result as a line of text, with a
 * CSV file on request. The arguments fill one options struct; the model is then loaded, the guide
 * is read into notes, and the take is decoded and analysed into pitch frames. Notes and frames
 * meet in scoreTake, whose result feeds both the CSV and the printed line. A step that fails
 * writes a message to err and returns its exit code at once, so later steps can rely on the
 * earlier results.
 */
#include "app/tools/score_command.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <ostream>

#include "app/tools/atomic_file.h"
#include "app/tools/audio_file_decoder.h"
#include "app/tools/audio_guide_reader.h"
#include "app/tools/cli/command_line.h"
#include "app/tools/cli/shared_options.h"
#include "app/tools/file_analysis.h"
#include "core/guide/midi_reader.h"
#include "core/guide/take_score.h"

namespace larkline {

namespace {

// The initial values are the defaults of options left out. An empty guide, csvPath or modelPath
// means the option was not given.
struct ScoreCommandOptions {
  std::string take;
  std::string guide;
  std::string csvPath;
  std::string modelPath;
  int transpose = 0;
  double latencyMs = 0;
  double offsetSeconds = 0;
  int track = 0;  // 0: the track with most notes
  bool anyOctave = false;
};

// Binds each option to its field by reference, so the struct must stay alive and in place until
// parse has run.
void declare(CommandLine& cli, ScoreCommandOptions& options) {
  cli.positional({.name = "TAKE",
                  .missing = "no take given",
                  .extra = "only one take, please (got '{given}' and '{extra}')"},
                 options.take);
  cli.text("--guide", "FILE", options.guide,
           "the guide melody: a Standard MIDI File (format 0 or 1), or an\n"
           "audio file whose notes are found as analyze --segmenter\n"
           "accurate finds them (required)");
  cli.number("--transpose", "N", options.transpose, NumberRange<int>{-12, 12},
             "a whole number from -12 to 12", "move the guide by N semitones (default 0)");
  cli.number("--latency", "MS", options.latencyMs, NumberRange<double>{0, 2000},
             "a number of milliseconds from 0 to 2000",
             "how late the take's audio is against the guide, from the\n"
             "output to the input (default 0)");
  // Negative offsets are accepted: lowest() is the most negative finite double, whereas min()
  // would be the smallest positive one.
  cli.number("--offset", "S", options.offsetSeconds,
             NumberRange<double>{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()},
             "a number of seconds",
             "the take's time at which the guide starts (default 0: the\n"
             "take's first sample)");
  // The range starts at 1 because 0 in the field stands for no --track at all.
  cli.number("--track", "N", options.track, NumberRange<int>{1, 65535}, "a whole number from 1 to 65535",
             "read track N of a MIDI guide (default: the track with most\n"
             "notes)");
  cli.flag("--any-octave", options.anyOctave, true, "count a note sung in another octave as sung");
  cli.text("--csv", "OUT", options.csvPath,
           "write one row per guide note: onset_s,offset_s,midi,score,\n"
           "mean_cents,hit");
  declareModel(cli, options.modelPath);
}

constexpr ExitCodeLine kExitCodes[] = {
    kExitLineOk,
    kExitLineUsage,
    {kExitBadInput, "the take or the guide cannot be read, or the guide has no notes"},
    kExitLineBadModel,
    kExitLineWriteFailed,
};

constexpr ToolText kText{
    .name = "score",
    .synopsis = "larkline score TAKE --guide FILE [options]",
    .description =
        "Scores a recorded take against a guide melody every 16 ms: full credit within 50\n"
        "cents of the guide's note, falling to none at 150 cents; the first 60 ms of each\n"
        "note and gaps of up to two frames inside it are forgiven. Prints a line such as\n"
        "\"score 87.5, notes hit 14/16\" (a note is hit when it scores 50 or more).",
    .exitCodes = kExitCodes,
};

// The size test must come first: it keeps the four index reads within bounds, and an empty or very
// short file simply counts as not MIDI.
bool isMidiFile(const std::vector<std::byte>& bytes) {
  return bytes.size() >= 4 && bytes[0] == std::byte{'M'} && bytes[1] == std::byte{'T'} &&
         bytes[2] == std::byte{'h'} && bytes[3] == std::byte{'d'};
}

// An empty error means success; notes are filled only in that case.
struct LoadedGuide {
  std::vector<GuideNote> notes;
  std::string error;
};

// The file's first bytes choose the reader, not its extension: a MIDI file named guide.wav is
// still read as MIDI.
LoadedGuide loadGuide(const ScoreCommandOptions& options, const std::shared_ptr<const PitchModel>& model) {
  std::ifstream in(options.guide, std::ios::binary);
  if (!in) return {.error = "cannot open '" + options.guide + "'"};
  std::vector<std::byte> bytes;
  // istreambuf_iterator takes the raw characters; a formatted istream_iterator would skip
  // whitespace bytes and corrupt the MIDI data.
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
    bytes.push_back(static_cast<std::byte>(*it));
  }
  if (isMidiFile(bytes)) {
    // Track 0 becomes nullopt, which leaves the choice of track to the reader; --track 3 is passed
    // on as 3.
    const std::optional<std::size_t> track =
        options.track > 0 ? std::optional<std::size_t>(static_cast<std::size_t>(options.track))
                          : std::nullopt;
    MidiGuide midi = readMidiGuide(bytes, track);
    if (!midi.error.empty()) return {.error = options.guide + ": " + midi.error};
    return {.notes = std::move(midi.notes)};
  }
  // Refused before the audio is analysed, so that the option is not silently ignored.
  if (options.track > 0) return {.error = "--track applies to MIDI guides only"};
  AudioGuide audio = readAudioGuide(options.guide, model, GuideUse::ScoredOnly);
  if (!audio.error.empty()) return {.error = audio.error};
  return {.notes = std::move(audio.notes)};
}

}  // namespace

int runScoreCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                    std::ostream& out, std::ostream& err) {
  ScoreCommandOptions options;
  CommandLine cli(kText);
  declare(cli, options);
  // A value from parse is the exit code to end with; without one the command goes on.
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;
  if (options.guide.empty()) {
    err << "larkline score: no guide given (--guide FILE)\n";
    return kExitUsage;
  }

  // Needed even with a MIDI guide, because the take's own pitch frames come from this model.
  const LoadResult loaded = loadToolModel(options.modelPath, embeddedModel);
  if (!loaded) {
    err << "larkline score: model: " << loaded.error << "\n";
    return kExitBadModel;
  }
  const LoadedGuide guide = loadGuide(options, loaded.model);
  if (!guide.error.empty()) {
    err << "larkline score: guide: " << guide.error << "\n";
    return kExitBadInput;
  }
  DecodeResult decoded = decodeAudioFile(options.take);
  if (!decoded) {
    err << "larkline score: " << decoded.error << "\n";
    return kExitBadInput;
  }
  const std::vector<PitchFrame> frames = analyseFrames(decoded.audio.samples, loaded.model, {});
  // The option is in milliseconds, the scorer takes seconds: --latency 250 becomes 0.25.
  const TakeScore score = scoreTake(frames, guide.notes,
                                    {.latencySeconds = options.latencyMs / 1000.0,
                                     .guideStartSeconds = options.offsetSeconds,
                                     .transposeSemitones = options.transpose,
                                     .anyOctave = options.anyOctave});
  // The CSV is written before the score is printed, so a failed write ends the command with no
  // score line on out.
  if (!options.csvPath.empty()) {
    const std::string csv = buildScoreCsv(score);
    if (const std::string error = writeFileAtomically(options.csvPath, csv); !error.empty()) {
      err << "larkline score: " << error << "\n";
      return kExitWriteFailed;
    }
  }
  out << describeScore(score) << "\n";
  return kExitOk;
}

}  // namespace larkline
