/*
 * Holds the commands that list devices, sound a tone, play a file and record to a WAV file. They
 * share one shape: declare the options, parse, connect to the sound server, hand the work to a
 * platform tool and turn its result into an exit code. Nothing touches the server before parsing
 * has succeeded, so help and usage errors work without one. Playing decodes its file before
 * connecting, and recording writes its file after the tool has finished.
 */
#include "app/tools/audio_commands.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>

#include "app/tools/atomic_file.h"
#include "app/tools/audio_file_decoder.h"
#include "app/tools/cli/command_line.h"
#include "app/tools/cli/shared_options.h"
#include "app/tools/exit_codes.h"
#include "core/export/wav_file.h"
#include "core/signal/signal_contract.h"
#include "platform/audio_tools.h"
#include "platform/pulse_connection.h"

namespace larkline {

namespace {

// Rounds to the nearest millisecond instead of cutting off: 0.0016 s is 1.6 ms and becomes 2,
// where a plain cast would give 1.
std::chrono::milliseconds toMilliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// The sound server is reached through a connection whose main loop starts here.
std::shared_ptr<PulseConnection> connect(std::ostream& err) {
  // Turns the exception into a message and a null pointer. The callers return kExitAudioFailed on
  // null and print nothing more, so the message has to be written here.
  try {
    return PulseConnection::create();
  } catch (const std::exception& error) {
    err << "larkline: " << error.what() << "\n";
    return nullptr;
  }
}

// Tone and record hold for a number of seconds, up to an hour.
void declareSeconds(CommandLine& cli, double& seconds, std::string_view help) {
  cli.number("--seconds", "S", seconds, NumberRange<double>{0, 3600, true}, "a positive number of seconds",
             help);
}

// Spells out kExitAudioFailed itself, because this command opens no output and the shared
// output-failed line would not fit.
constexpr ExitCodeLine kDevicesExitCodes[] = {
    kExitLineOk,
    kExitLineUsage,
    {kExitAudioFailed, "the sound server could not be reached or did not answer"},
};
constexpr ToolText kDevicesText{
    .name = "devices",
    .synopsis = "larkline devices",
    .description =
        "Lists the inputs and outputs with their ids and labels, and whether system audio can be captured:\n"
        "one line each, \"input\", \"output\" or \"system-audio\" and its fields separated by tabs.",
    .exitCodes = kDevicesExitCodes,
};

constexpr ExitCodeLine kToneExitCodes[] = {kExitLineOk, kExitLineUsage, kExitLineOutputFailed};
constexpr ToolText kToneText{
    .name = "tone",
    .synopsis = "larkline tone MIDI [--seconds S] [--output ID]",
    .description = "Sounds the reference tone of MIDI note MIDI (0..127, 69 = A4 = 440 Hz).",
    .exitCodes = kToneExitCodes,
};

constexpr ExitCodeLine kPlayExitCodes[] = {kExitLineOk, kExitLineUsage, kExitLineBadInput,
                                           kExitLineOutputFailed};
constexpr ToolText kPlayText{
    .name = "play",
    .synopsis = "larkline play FILE [--output ID]",
    .description = "Plays an audio file as the replay does: mixed down to mono at 16 kHz.",
    .exitCodes = kPlayExitCodes,
};

constexpr ExitCodeLine kRecordExitCodes[] = {
    kExitLineOk,
    kExitLineUsage,
    {kExitWriteFailed, "the output file cannot be written (no partial file is left behind)"},
    {kExitAudioFailed, "the sound server or the input could not be used"},
};
constexpr ToolText kRecordText{
    .name = "record",
    .synopsis = "larkline record --seconds S [--input ID | --system] [--echo-cancel] OUT.wav",
    .description = "Records the 16 kHz chunks as they reach the program and writes them as a WAV file.",
    .exitCodes = kRecordExitCodes,
};

}  // namespace

int runDevicesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine cli(kDevicesText);
  cli.noPositional("takes no arguments");
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  // The tool's own non-zero codes are not passed on; the commands here fold them into
  // kExitAudioFailed, the code their help describes.
  return listDevicesTool(*pulse, out, err) == 0 ? kExitOk : kExitAudioFailed;
}

int runToneCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // A double, so a pitch between two notes, such as 69.5, also lies within the range.
  double midi = 0;
  double seconds = 1;
  std::optional<std::string> output;
  CommandLine cli(kToneText);
  // One sentence answers a missing, a surplus and a malformed note number alike.
  constexpr std::string_view kOneNote = "give one MIDI note number from 0 to 127";
  cli.positional({.name = "MIDI", .missing = kOneNote, .extra = kOneNote, .invalid = kOneNote}, midi,
                 NumberRange<double>{0, 127});
  declareSeconds(cli, seconds, "how long the tone holds (default 1)");
  declareOutputDevice(cli, output);
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;

  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  // Without --output the optional is empty and the tone goes to the device named "default".
  return playToneTool(pulse, midi, toMilliseconds(seconds), output.value_or("default"), err) == 0
             ? kExitOk
             : kExitAudioFailed;
}

int runPlayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file;
  std::optional<std::string> output;
  CommandLine cli(kPlayText);
  cli.positional({.name = "FILE", .missing = "give one audio file", .extra = "give one audio file"}, file);
  declareOutputDevice(cli, output);
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;

  // Decoded before connecting, so an unreadable file gives kExitBadInput even when the sound
  // server is down.
  DecodeResult decoded = decodeAudioFile(file);
  if (!decoded) {
    err << "larkline play: " << decoded.error << "\n";
    return kExitBadInput;
  }
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  // The samples are moved out rather than copied, so decoded.audio.samples must not be read after
  // this call.
  return playSamplesTool(pulse, std::move(decoded.audio.samples), kSampleRateHz, output.value_or("default"),
                         err) == 0
             ? kExitOk
             : kExitAudioFailed;
}

// The whole recording is held in memory until it ends: the longest one, 3600 s at 16 kHz, comes to
// 57,600,000 samples.
int runRecordCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string file;
  // Not a usable default: --seconds is declared as required below, so a run that gets past parsing
  // has replaced this 0.
  double seconds = 0;
  std::optional<std::string> input;
  RecordToolOptions options;
  CommandLine cli(kRecordText);
  cli.positional({.name = "OUT.wav", .missing = "give one output file", .extra = "give one output file"},
                 file);
  declareSeconds(cli, seconds, "how long to record (needed; up to 3600)");
  declareInputDevice(cli, input);
  cli.flag("--system", options.systemAudio, true, "record what the computer plays instead of a microphone");
  declareEchoCancel(cli, options.echoCancellation);
  cli.required("--seconds");
  // Both options choose the source, so giving them together is a usage error instead of one
  // silently winning.
  cli.excludes("--input", "--system");
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;

  options.duration = toMilliseconds(seconds);
  // With --system no input can have been given, so deviceId is "default" and systemAudio selects
  // the source.
  options.deviceId = input.value_or("default");
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  const RecordToolResult recorded = recordTool(pulse, options, err);
  // recordTool was given err for its messages, so none is added here. Returning now means a failed
  // recording leaves an existing file of that name as it was.
  if (recorded.exitCode != 0) return kExitAudioFailed;

  const std::vector<std::uint8_t> wav = buildWav(recorded.samples, static_cast<std::uint32_t>(kSampleRate));
  // Views wav's memory without copying, so wav must outlive the write.
  const std::span<const char> bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
  if (const std::string error = writeFileAtomically(file, bytes); !error.empty()) {
    err << "larkline record: " << error << "\n";
    return kExitWriteFailed;
  }
  // Shows the samples actually recorded rather than the time asked for; 80000 samples, for
  // example, are 5 s.
  out << file << ": " << recorded.samples.size() << " samples at 16 kHz\n";
  return kExitOk;
}

}  // namespace larkline
