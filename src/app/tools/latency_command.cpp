/*
 * Runs one latency measurement from start to end and turns its outcome into a line of text and an
 * exit code. The measurement reports through a callback, so a local event loop holds the function
 * until the callback has stored the outcome. Results go to the output stream and problems to the
 * error stream.
 */
#include "app/tools/latency_command.h"

#include <QEventLoop>
#include <cmath>
#include <optional>
#include <ostream>

#include "app/tools/cli/command_line.h"
#include "app/tools/cli/shared_options.h"
#include "app/tools/exit_codes.h"
#include "platform/latency_meter.h"
#include "platform/pulse_connection.h"

namespace larkline {

namespace {

constexpr ExitCodeLine kLatencyExitCodes[] = {
    kExitLineOk,
    kExitLineUsage,
    {kExitAudioFailed,
     "nothing came back (headphones, a muted output), or the sound server, the input or the output "
     "could not be used"},
};
constexpr ToolText kLatencyText{
    .name = "latency",
    .synopsis = "larkline latency [--input ID] [--output ID]",
    .description =
        "Measures how long sound takes from the output to the microphone: plays a few short chirps\n"
        "through the output (about five seconds), finds them in the microphone and prints the median,\n"
        "e.g. \"latency 73 ms\". The microphone is taken raw, without echo cancellation. The output must\n"
        "be audible to the microphone: with headphones or a muted output nothing comes back.",
    .exitCodes = kLatencyExitCodes,
};

}  // namespace

int runLatencyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> input;
  std::optional<std::string> output;
  CommandLine cli(kLatencyText);
  declareInputDevice(cli, input);
  declareOutputDevice(cli, output);
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;

  // Creating the connection can throw, so the pointer is declared outside the try block and the
  // error becomes an exit code here.
  std::shared_ptr<PulseConnection> pulse;
  try {
    pulse = PulseConnection::create();
  } catch (const std::exception& error) {
    err << "larkline latency: " << error.what() << "\n";
    return kExitAudioFailed;
  }
  LatencyMeter meter(pulse);
  std::optional<LatencyOutcome> outcome;
  QEventLoop loop;
  // The callback captures locals by reference, which works because this function stays in the loop
  // below until the callback quits it. The outcome is copied out since the switch reads it
  // afterwards.
  meter.measure(input.value_or("default"), output.value_or("default"), [&](const LatencyOutcome& o) {
    outcome = o;
    loop.quit();
  });
  loop.exec();  // the meter always ends with an outcome (it has its own deadline)

  switch (outcome->status) {
    case LatencyOutcome::Status::Measured:
      // Rounded to the nearest whole millisecond: 72.6 prints as 73.
      out << "latency " << std::lround(outcome->latencyMs) << " ms\n";
      return kExitOk;
    case LatencyOutcome::Status::NothingCameBack:
      err << "larkline latency: nothing came back: the microphone did not hear the output ("
          << outcome->pulsesCounted << " of " << outcome->pulsesSent
          << " pulses). Use loudspeakers rather than headphones, unmute the output and turn it up.\n";
      return kExitAudioFailed;
    // Leaves the switch for the shared error lines below; the other two cases return by
    // themselves.
    case LatencyOutcome::Status::Failed:
      break;
  }
  err << "larkline latency: " << outcome->error << "\n";
  return kExitAudioFailed;
}

}  // namespace larkline
