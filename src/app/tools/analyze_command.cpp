/*
 * Runs the analyze tool from its arguments to an exit code. The options are declared on a command
 * line object that fills one struct; the model is loaded, the audio file decoded, and the samples
 * turned into pitch frames while a bar on the terminal shows progress. Notes are then found from
 * the frames and the samples together, and the frames and notes feed whichever output files were
 * asked for. Each failing step writes one line to the error stream and returns its own code, so
 * the closing summary line appears only after every requested file was written.
 */
#include "app/tools/analyze_command.h"

#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "app/tools/atomic_file.h"
#include "app/tools/audio_file_decoder.h"
#include "app/tools/cli/command_line.h"
#include "app/tools/cli/shared_options.h"
#include "app/tools/file_analysis.h"
#include "core/analysis/engine_chunk_detector.h"
#include "core/analysis/offline_analysis.h"
#include "core/engine/pitch_model.h"
#include "core/export/csv_file.h"
#include "core/export/midi_file.h"
#include "core/export/note_segmentation.h"
#include "core/format/fixed_decimal.h"
#include "core/gate/silence_gate.h"
#include "core/notes/find_notes.h"
#include "core/notes/notes_report.h"

namespace larkline {

namespace {

// An empty output path means that file was not asked for. The defaults for the segmenter, the
// threshold and the threads are repeated by hand in the help texts of declare, so change both
// together.
struct AnalyzeOptions {
  std::string input;
  std::string csvPath;
  std::string midiPath;
  std::string notesPath;
  std::string modelPath;
  std::string segmenter = "accurate";
  double confidence = 0.4;
  double inputThresholdDb = -55;
  int threads = 1;
  bool smooth = false;
  bool precise = true;
};

// Binds each option to a field of options, which parse fills later, so options must outlive cli.
void declare(CommandLine& cli, AnalyzeOptions& options) {
  cli.positional({.name = "FILE",
                  .missing = "no input file given",
                  .extra = "only one input file, please (got '{given}' and '{extra}')"},
                 options.input);
  cli.text("--csv", "OUT", options.csvPath, "write every frame as CSV (time,hz,confidence,voiced,midi)");
  cli.text("--midi", "OUT", options.midiPath, "write the notes as a Standard MIDI File");
  cli.text("--notes", "OUT", options.notesPath,
           "write one CSV row per note (the notes of --midi) with how it\n"
           "was sung: onset_s,offset_s,midi,name,cents,scoop_cents,\n"
           "scoop_ms,drift_cents_per_s,vibrato_hz,vibrato_cents,\n"
           "vibrato_regularity,stability_cents (empty when a note has no\n"
           "such measure), and a summary line on standard error");
  // Only these two words are offered, and runAnalyzeCommand dereferences the result of
  // noteSegmenterFromText without a check, so a word added here must be known there too.
  cli.choice("--segmenter", "S", options.segmenter, {"accurate", "simple"}, "accurate or simple",
             "how --midi and --notes find notes: accurate (default)\n"
             "follows notes through vibrato, glides and short drop-outs,\n"
             "keeps a scoop in the note it leads into, splits a repeated\n"
             "note where it is struck again and starts notes at their\n"
             "attack in the level; simple ends a note at any unvoiced\n"
             "frame or step over 0.8 semitone");
  declareConfidence(cli, options.confidence);
  // The range spans every finite double: it sets no practical limit on the level and leaves out
  // only the infinities.
  cli.number("--input-threshold", "DB", options.inputThresholdDb,
             NumberRange<double>{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()},
             "a number of dB", "silence gate in dB (default -55)");
  declareModel(cli, options.modelPath);
  cli.number("--threads", "N", options.threads, NumberRange<int>{1, 64}, "a whole number from 1 to 64",
             "analyse chunks on N threads (default 1)");
  cli.flag("--smooth", options.smooth, true,
           "decode the most likely pitch path over whole phrases, so that\n"
           "frames whose pitch jumps an octave or a fifth for a moment\n"
           "follow the voice (frames below the threshold inside a voiced\n"
           "run stay voiced down to half of it)");
  declareNoPrecise(cli, options.precise);
}

constexpr ExitCodeLine kExitCodes[] = {
    kExitLineOk,          {kExitUsage, "usage error (unknown option, missing or malformed value)"},
    kExitLineBadInput,    kExitLineBadModel,
    kExitLineWriteFailed,
};

constexpr ToolText kText{
    .name = "analyze",
    .synopsis = "larkline analyze FILE [options]",
    .description =
        "Estimates the pitch of an audio file every 16 ms, the way live monitoring does:\n"
        "the file is mixed down to mono, converted to 16 kHz, cut into 2048-sample chunks\n"
        "from the first sample, and each chunk quieter than the input threshold is written\n"
        "as silent frames. Every frame of the file is kept.",
    .exitCodes = kExitCodes,
};

// A bar on the terminal, redrawn only when the percentage changes.
class ProgressBar {
 public:
  // The test looks at the process's standard error, not at the stream passed in, so redirecting
  // standard error to a file keeps the bar out of it.
  explicit ProgressBar(std::ostream& err) : err_(err), enabled_(::isatty(STDERR_FILENO) == 1) {}
  void update(std::size_t done, std::size_t total) {
    // A total of zero would divide by zero below.
    if (!enabled_ || total == 0) return;
    // Whole-number division rounds down: 1 of 3 chunks gives 33, then 33 * 40 / 100 = 13 marks and
    // 27 spaces. 100 % appears only when done reaches total.
    const auto percent = static_cast<int>(done * 100 / total);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    // The carriage return draws over the previous bar. The brackets stay 40 characters apart and
    // the number only gets longer as it grows, so nothing of the old text is left behind.
    err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
         << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] " << percent << "%"
         << std::flush;
  }
  // Ends the bar's line, but only if one was drawn; otherwise a stray empty line would appear.
  void finish() {
    if (enabled_ && lastPercent_ >= 0) err_ << "\n";
  }

 private:
  std::ostream& err_;
  bool enabled_;
  // No percentage equals -1, so the first update draws even at 0 %.
  int lastPercent_ = -1;
};

}  // namespace

int runAnalyzeCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                      std::ostream& out, std::ostream& err) {
  AnalyzeOptions options;
  CommandLine cli(kText);
  declare(cli, options);
  // A value means the run ends here with that exit code; no value means carry on.
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;

  // Loaded before the audio, so a bad model is reported without first decoding a long file.
  const LoadResult loaded = loadToolModel(options.modelPath, embeddedModel);
  if (!loaded) {
    err << "larkline analyze: model: " << loaded.error << "\n";
    return kExitBadModel;
  }

  DecodeResult decoded = decodeAudioFile(options.input);
  if (!decoded) {
    err << "larkline analyze: " << decoded.error << "\n";
    return kExitBadInput;
  }
  if (decoded.audio.nonFiniteSamples > 0) {
    err << "larkline analyze: warning: " << decoded.audio.nonFiniteSamples
        << " samples were not finite numbers and were replaced by 0\n";
  }
  // A reference into decoded, which must therefore stay alive and unchanged to the end.
  const std::vector<float>& samples = decoded.audio.samples;

  ProgressBar bar(err);
  const std::vector<PitchFrame> frames =
      analyseFrames(samples, loaded.model,
                    {.confidence = options.confidence,
                     .inputThresholdDb = options.inputThresholdDb,
                     .threads = options.threads,
                     .smooth = options.smooth,
                     .precise = options.precise},
                    [&](std::size_t done, std::size_t total) { bar.update(done, total); });
  // Must come before anything else is written to err, or the next message would continue the bar's
  // line.
  bar.finish();

  const NoteSignal signal{.samples = samples, .startTime = 0, .sampleRate = kSampleRateHz};
  // Found even when no note file is wanted, because the closing line counts them.
  const std::vector<NoteSegment> notes = findNotes(frames, signal, *noteSegmenterFromText(options.segmenter));
  // The files are written one after another and the first failure returns, so files written before
  // it stay in place.
  if (!options.csvPath.empty()) {
    const std::string csv = buildCsv(frames);
    if (const std::string error = writeFileAtomically(options.csvPath, csv); !error.empty()) {
      err << "larkline analyze: " << error << "\n";
      return kExitWriteFailed;
    }
  }
  if (!options.midiPath.empty()) {
    const std::vector<std::uint8_t> midi = buildMidiFile(notes);
    // A view of midi's bytes, not a copy, so midi must live until the write is done.
    const std::span<const char> bytes(reinterpret_cast<const char*>(midi.data()), midi.size());
    if (const std::string error = writeFileAtomically(options.midiPath, bytes); !error.empty()) {
      err << "larkline analyze: " << error << "\n";
      return kExitWriteFailed;
    }
  }

  if (!options.notesPath.empty()) {
    // Measures the same notes the MIDI file gets, so the two outputs agree.
    const std::vector<NoteReportRow> rows = measureNotes(frames, notes, {}, signal);
    if (const std::string error = writeFileAtomically(options.notesPath, buildNotesCsv(rows));
        !error.empty()) {
      err << "larkline analyze: " << error << "\n";
      return kExitWriteFailed;
    }
    err << "larkline analyze: " << describeSummary(summarizeNotes(rows)) << "\n";
  }

  std::size_t voiced = 0;
  for (const PitchFrame& frame : frames) voiced += frame.voiced ? 1 : 0;
  const double seconds = static_cast<double>(samples.size()) / kSampleRateHz;
  // An empty frame list gives 0 % instead of dividing by zero; 1 voiced frame of 3 prints as 33.3.
  const double voicedPercent =
      frames.empty() ? 0.0 : 100.0 * static_cast<double>(voiced) / static_cast<double>(frames.size());
  out << options.input << ": " << formatFixed(seconds, 2) << " s, " << frames.size() << " frames, "
      << formatFixed(voicedPercent, 1) << "% voiced, " << notes.size() << " notes\n";
  return kExitOk;
}

}  // namespace larkline
