#include "app/tools/audio_commands.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <ostream>

#include "app/tools/atomic_file.h"
#include "app/tools/audio_file_decoder.h"
#include "app/tools/exit_codes.h"
#include "app/tools/number_argument.h"
#include "core/export/wav_file.h"
#include "core/signal/signal_contract.h"
#include "platform/audio_tools.h"
#include "platform/pulse_connection.h"

namespace larkline {

namespace {

// The arguments of one tool: flags with values, bare flags and positional words.
struct ParsedArguments {
  std::vector<std::string> positional;
  std::optional<std::string> output;
  std::optional<std::string> input;
  std::optional<double> seconds;
  bool system = false;
  bool echoCancel = false;
  bool help = false;
  std::string error;
};

ParsedArguments parse(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
    } else if (arg == "--system") {
      parsed.system = true;
    } else if (arg == "--echo-cancel") {
      parsed.echoCancel = true;
    } else if (arg == "--output" || arg == "--input" || arg == "--seconds") {
      if (i + 1 >= args.size()) {
        parsed.error = arg + " needs a value";
        break;
      }
      const std::string& value = args[++i];
      if (arg == "--output") parsed.output = value;
      if (arg == "--input") parsed.input = value;
      if (arg == "--seconds") {
        double seconds = 0;
        if (!parseNumberArgument(value, seconds) || !(seconds > 0 && seconds <= 3600)) {
          parsed.error = "--seconds needs a positive number of seconds, not '" + value + "'";
        }
        parsed.seconds = seconds;
      }
    } else if (arg.starts_with("--")) {
      parsed.error = "unknown option " + arg;
    } else {
      parsed.positional.push_back(arg);
    }
  }
  return parsed;
}

int usage(std::ostream& err, const std::string& tool, const std::string& problem, const char* text) {
  err << "larkline " << tool << ": " << problem << "\n\n" << text;
  return kExitUsage;
}

std::chrono::milliseconds toMilliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// The sound server is reached through a connection whose main loop starts here.
std::shared_ptr<PulseConnection> connect(std::ostream& err) {
  try {
    return PulseConnection::create();
  } catch (const std::exception& error) {
    err << "larkline: " << error.what() << "\n";
    return nullptr;
  }
}

constexpr const char* kDevicesUsage =
    "Usage: larkline devices\n"
    "\n"
    "Lists the inputs and outputs with their ids and labels, and whether system audio can be captured:\n"
    "one line each, \"input\", \"output\" or \"system-audio\" and its fields separated by tabs.\n"
    "\n"
    "Options:\n"
    "  --help                  show this text\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage error\n"
    "  6  the sound server could not be reached or did not answer\n";
constexpr const char* kToneUsage =
    "Usage: larkline tone MIDI [--seconds S] [--output ID]\n"
    "\n"
    "Sounds the reference tone of MIDI note MIDI (0..127, 69 = A4 = 440 Hz).\n"
    "\n"
    "Options:\n"
    "  --seconds S             how long the tone holds (default 1)\n"
    "  --output ID             the output device (default: the system's default output)\n"
    "  --help                  show this text\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage error\n"
    "  6  the sound server or the output could not be used\n";
constexpr const char* kPlayUsage =
    "Usage: larkline play FILE [--output ID]\n"
    "\n"
    "Plays an audio file as the replay does: mixed down to mono at 16 kHz.\n"
    "\n"
    "Options:\n"
    "  --output ID             the output device (default: the system's default output)\n"
    "  --help                  show this text\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage error\n"
    "  3  the audio file cannot be read, is not supported, or holds no audio\n"
    "  6  the sound server or the output could not be used\n";
constexpr const char* kRecordUsage =
    "Usage: larkline record --seconds S [--input ID | --system] [--echo-cancel] OUT.wav\n"
    "\n"
    "Records the 16 kHz chunks as they reach the program and writes them as a WAV file.\n"
    "\n"
    "Options:\n"
    "  --seconds S             how long to record (needed; up to 3600)\n"
    "  --input ID              the input device (default: the system's default input)\n"
    "  --system                record what the computer plays instead of a microphone\n"
    "  --echo-cancel           ask the sound server's echo cancellation for the microphone\n"
    "  --help                  show this text\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  2  usage error\n"
    "  5  the output file cannot be written (no partial file is left behind)\n"
    "  6  the sound server or the input could not be used\n";

}  // namespace

int runDevicesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArguments parsed = parse(args);
  if (parsed.help) {
    out << kDevicesUsage;
    return kExitOk;
  }
  if (!parsed.error.empty() || !parsed.positional.empty()) {
    return usage(err, "devices", parsed.error.empty() ? "takes no arguments" : parsed.error, kDevicesUsage);
  }
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  return listDevicesTool(*pulse, out, err) == 0 ? kExitOk : kExitAudioFailed;
}

int runToneCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArguments parsed = parse(args);
  if (parsed.help) {
    out << kToneUsage;
    return kExitOk;
  }
  double midi = 0;
  if (!parsed.error.empty()) return usage(err, "tone", parsed.error, kToneUsage);
  if (parsed.positional.size() != 1 || !parseNumberArgument(parsed.positional[0], midi) || midi < 0 ||
      midi > 127) {
    return usage(err, "tone", "give one MIDI note number from 0 to 127", kToneUsage);
  }
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  return playToneTool(pulse, midi, toMilliseconds(parsed.seconds.value_or(1.0)),
                      parsed.output.value_or("default"), err) == 0
             ? kExitOk
             : kExitAudioFailed;
}

int runPlayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArguments parsed = parse(args);
  if (parsed.help) {
    out << kPlayUsage;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage(err, "play", parsed.error, kPlayUsage);
  if (parsed.positional.size() != 1) return usage(err, "play", "give one audio file", kPlayUsage);
  DecodeResult decoded = decodeAudioFile(parsed.positional[0]);
  if (!decoded) {
    err << "larkline play: " << decoded.error << "\n";
    return kExitBadInput;
  }
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  return playSamplesTool(pulse, std::move(decoded.audio.samples), kSampleRateHz,
                         parsed.output.value_or("default"), err) == 0
             ? kExitOk
             : kExitAudioFailed;
}

int runRecordCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArguments parsed = parse(args);
  if (parsed.help) {
    out << kRecordUsage;
    return kExitOk;
  }
  if (!parsed.error.empty()) return usage(err, "record", parsed.error, kRecordUsage);
  if (parsed.positional.size() != 1) return usage(err, "record", "give one output file", kRecordUsage);
  if (!parsed.seconds) return usage(err, "record", "--seconds is needed", kRecordUsage);
  if (parsed.system && parsed.input)
    return usage(err, "record", "--input and --system exclude each other", kRecordUsage);

  RecordToolOptions options;
  options.duration = toMilliseconds(*parsed.seconds);
  options.deviceId = parsed.input.value_or("default");
  options.echoCancellation = parsed.echoCancel;
  options.systemAudio = parsed.system;
  const auto pulse = connect(err);
  if (!pulse) return kExitAudioFailed;
  const RecordToolResult recorded = recordTool(pulse, options, err);
  if (recorded.exitCode != 0) return kExitAudioFailed;

  const std::vector<std::uint8_t> wav = buildWav(recorded.samples, static_cast<std::uint32_t>(kSampleRate));
  const std::span<const char> bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
  if (const std::string error = writeFileAtomically(parsed.positional[0], bytes); !error.empty()) {
    err << "larkline record: " << error << "\n";
    return kExitWriteFailed;
  }
  out << parsed.positional[0] << ": " << recorded.samples.size() << " samples at 16 kHz\n";
  return kExitOk;
}

}  // namespace larkline
