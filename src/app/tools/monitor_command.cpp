/*
 * Monitors the pitch of a live input without a window for a limited time, then writes the
 * requested files and a summary. The entry point parses the options, picks the model, installs the
 * Ctrl+C handler and builds one MonitorRun, which the monitor coroutine drives from a local event
 * loop. The coroutine applies the settings, opens the guide, warms up the detector, starts the
 * controller and polls until the time is up, Ctrl+C or a lost input. It stops and drains before
 * writing, so that late frames still reach the outputs. A failed stage ends the run with an exit
 * code for that kind of failure.
 */
#include "app/tools/monitor_command.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <optional>
#include <ostream>

#include "app/tools/atomic_file.h"
#include "app/tools/audio_guide_reader.h"
#include "app/tools/cli/command_line.h"
#include "app/tools/cli/shared_options.h"
#include "app/tools/exit_codes.h"
#include "app/wiring/guide_playback.h"
#include "app/wiring/live_monitoring.h"
#include "control/console/console_reader.h"
#include "control/console/diagnostic_command.h"
#include "control/guide/guide_player.h"
#include "control/guide/guide_scoring.h"
#include "control/guide/guide_session.h"
#include "control/monitor/timer_wait.h"
#include "core/export/csv_file.h"
#include "core/export/midi_file.h"
#include "core/export/wav_file.h"
#include "core/guide/take_score.h"
#include "core/notes/find_notes.h"
#include "core/notes/notes_report.h"
#include "core/signal/signal_contract.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/state/persisted_settings.h"
#include "core/state/watch.h"
#include "platform/audio_error.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_tone_output.h"

namespace larkline {

namespace {

// How often the run checks its clock and Ctrl+C.
constexpr double kPollMs = 50;
// A request still in flight at Stop is answered within one detection; wait at most this long.
constexpr double kDrainMs = 2000;

// The values here are the defaults for options that are not given; an empty path means that the
// output, guide or model was not asked for.
struct MonitorOptions {
  double seconds = 10;
  std::optional<std::string> input;
  bool system = false;
  bool echoCancel = false;
  bool precise = true;
  bool smooth = false;
  double confidence = 0.4;
  int inputThresholdDb = -55;
  bool record = false;
  std::string csvPath;
  std::string midiPath;
  std::string notesPath;
  std::string segmenter = "accurate";
  std::string wavPath;
  std::string modelPath;
  std::string guidePath;
  int latencyMs = 0;
  bool diag = false;
};

void declare(CommandLine& cli, MonitorOptions& options) {
  cli.noPositional("unexpected argument '{extra}'");
  // The range is open at its low end: 0 is refused, 0.5 is accepted, and so is 86400 (a whole day)
  // but nothing above it.
  cli.number("--seconds", "S", options.seconds, NumberRange<double>{0, 24 * 3600, true}, "a positive number",
             "how long to monitor (default 10; Ctrl+C stops earlier)");
  declareInputDevice(cli, options.input);
  cli.flag("--system", options.system, true, "monitor what the computer plays instead of a microphone");
  declareEchoCancel(cli, options.echoCancel);
  declareConfidence(cli, options.confidence);
  cli.number("--input-threshold", "DB", options.inputThresholdDb, NumberRange<int>{-80, 0},
             "a whole number of dB from -80 to 0", "silence gate in dB, -80..0 (default -55)");
  declareNoPrecise(cli, options.precise);
  declareLiveSmooth(cli, options.smooth);
  cli.flag("--record", options.record, true, "record the input during the run (REC)");
  cli.text("--csv", "OUT", options.csvPath, "write the pitch history (the last 45 s) as CSV");
  cli.text("--midi", "OUT", options.midiPath, "write the notes of the whole run as a MIDI file");
  cli.text("--notes", "OUT", options.notesPath,
           "write one CSV row per note of the whole run with how it was\n"
           "sung, as analyze --notes does, and a summary line on\n"
           "standard error");
  cli.choice("--segmenter", "S", options.segmenter, {"accurate", "simple"}, "accurate or simple",
             "how --midi and --notes find notes, as for analyze:\n"
             "accurate (default) or simple");
  cli.text("--wav", "OUT", options.wavPath, "write the recording as WAV (needs --record)");
  cli.text("--guide", "FILE", options.guidePath,
           "play this guide (a MIDI file, or an audio file whose notes\n"
           "are found as score finds them) through the output as the\n"
           "window's Start does (a bar of count-in clicks, then the\n"
           "melody) and print the take's score against it, as score\n"
           "does, at the end");
  cli.number("--latency", "MS", options.latencyMs, NumberRange<int>{0, kMaxLatencyMs},
             "a whole number of milliseconds from 0 to 1000",
             "the output-to-input latency the score allows for (default 0)");
  declareModel(cli, options.modelPath);
  cli.flag("--diag", options.diag, true,
           "answer developer-console lines such as _lrk.voicedTail(5)\n"
           "read from standard input, one JSON line each on standard output");
  // The run relies on this rule: it applies --system and --input independently, with no order of
  // precedence between them.
  cli.excludes("--input", "--system");
  cli.needs("--wav", "--record", "--wav writes the recording, so it needs --record");
  cli.needs("--latency", "--guide", "--latency is what the guide's score allows for, so it needs --guide");
}

// The last three lines are worded here because the shared ones do not fit: bad input means the
// guide in this tool, and a lost input still leaves outputs behind.
constexpr ExitCodeLine kExitCodes[] = {
    kExitLineOk,
    kExitLineUsage,
    kExitLineBadModel,
    kExitLineWriteFailed,
    {kExitBadInput, "the guide cannot be read or has no notes"},
    {kExitAudioFailed, "the input could not be opened"},
    {kExitInputLost, "the input or the sound server went away; the outputs hold what was heard until then"},
};

constexpr ToolText kText{
    .name = "monitor",
    .synopsis = "larkline monitor [options]",
    .description = "Monitors the input live, as the window does, then writes what it heard.",
    .notes = "Status lines go to standard error as they change.",
    .exitCodes = kExitCodes,
};

// Shared between the signal handler and the polling loop, hence atomic.
std::atomic<bool> interrupted{false};

// A handler may interrupt the program at any point, so it does no more than set the flag;
// printing, stopping and writing are left to the coroutine, which sees the flag at its next poll.
extern "C" void onInterrupt(int /*signal*/) { interrupted = true; }

// Everything a run needs, built in dependency order and torn down in reverse.
struct MonitorRun {
  MemoryKeyValueStore store;  // a headless run never changes the user's saved settings
  // The state and the guide session are both handed the store, so it has to be declared before
  // them.
  AppState state{{.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"}};
  LiveMonitoring live;
  // The guide, played and scored as the window's Start and Stop do; idle without one.
  GuideSession guide;
  GuideScoring scoring{state, guide, &live.controller};
  ToneOutput toneOutput{live.pulse};
  // Declared last and so destroyed first, while the monitoring, guide and tone output it was built
  // from still exist.
  GuidePlayback guidePlayback{live, guide, toneOutput};

  explicit MonitorRun(const ModelSource& model)
      : live(state, model), guide(store, audioGuideReaderFor(model)) {}
};

// Writes CSV, MIDI, notes and WAV in that order and returns the first error, or an empty string. A
// failure skips the rest but leaves earlier files in place: if the MIDI file fails, the CSV is
// already written and the WAV is not tried.
std::string writeOutputs(const MonitorOptions& options, MonitorRun& run, std::ostream& err) {
  const SharedList<PitchFrame> frames = run.state.frames.peek();
  if (!options.csvPath.empty()) {
    const std::string csv = buildCsv(*frames);
    if (std::string error = writeFileAtomically(options.csvPath, csv); !error.empty()) return error;
  }
  // The notes cover the whole run, not only the history's last 45 s.
  const TakeStore& take = run.live.controller.take();
  // The same level signal serves finding the notes and measuring them, so both steps judge the
  // same sound.
  const NoteSignal level = take.levelSignal();
  // Notes are searched for only when --midi or --notes will use them. The dereference relies on
  // the command line having limited the segmenter to the two accepted words.
  const std::vector<NoteSegment> notes =
      options.midiPath.empty() && options.notesPath.empty()
          ? std::vector<NoteSegment>{}
          : findNotes(take.frames(), level, *noteSegmenterFromText(options.segmenter));
  if (take.truncated() && (!options.midiPath.empty() || !options.notesPath.empty())) {
    err << "larkline monitor: the run was longer than an hour; the notes cover its first hour\n";
  }
  if (!options.midiPath.empty()) {
    const std::vector<std::uint8_t> midi = buildMidiFile(notes);
    // A view of the bytes, not a copy; midi must stay alive until the write has returned.
    const std::span<const char> bytes(reinterpret_cast<const char*>(midi.data()), midi.size());
    if (std::string error = writeFileAtomically(options.midiPath, bytes); !error.empty()) return error;
  }
  if (!options.notesPath.empty()) {
    const std::vector<NoteReportRow> rows = measureNotes(take.frames(), notes, {}, level);
    if (std::string error = writeFileAtomically(options.notesPath, buildNotesCsv(rows)); !error.empty()) {
      return error;
    }
    err << "larkline monitor: " << describeSummary(summarizeNotes(rows)) << "\n";
  }
  if (!options.wavPath.empty()) {
    const std::vector<std::uint8_t> wav =
        buildWav(run.live.recording.getSamples(), static_cast<std::uint32_t>(kSampleRate));
    const std::span<const char> bytes(reinterpret_cast<const char*>(wav.data()), wav.size());
    if (std::string error = writeFileAtomically(options.wavPath, bytes); !error.empty()) return error;
  }
  return {};
}

// The parameters are references that are used again after each suspension, so the caller must keep
// them alive until the task has finished; runMonitorCommand does so by waiting for it in the scope
// that owns them.
QCoro::Task<int> monitor(const MonitorOptions& options, MonitorRun& run, std::ostream& out,
                         std::ostream& err) {
  AppState& state = run.state;
  if (options.system) state.inputSource.set(InputSource::System);
  // The word "default" skips the lookup and leaves the state's device choice as it is.
  if (options.input && *options.input != "default") {
    // The device refresh would quietly repair an unknown choice to the default input; a
    // device named on the command line must exist instead.
    if (const PortResult listed = co_await run.live.devices.refreshDevices(); !listed) {
      err << "larkline monitor: " << *listed.failure << "\n";
      co_return kExitAudioFailed;
    }
    const auto& inputs = *state.inputDevices.peek();
    if (std::none_of(inputs.begin(), inputs.end(),
                     [&](const AudioDeviceEntry& device) { return device.deviceId == *options.input; })) {
      // The list leaves out what outputs play; such a source exists, but is no microphone.
      auto finding = run.live.pulse->findSourceAsync(*options.input);
      // Stays empty both when the lookup throws and when it finds nothing, so either case ends in
      // the plain "not found" message.
      std::optional<PulseSourceInfo> source;
      try {
        source = co_await std::move(finding);
      } catch (const AudioError&) {
        // Not found, as far as anyone can tell.
      }
      if (source && source->isMonitor) {
        err << "larkline monitor: no microphone: " << *options.input
            << " is the monitor of an output (what it plays), not a microphone\n";
      } else {
        err << "larkline monitor: input device not found: " << *options.input << "\n";
      }
      co_return kExitAudioFailed;
    }
    state.inputDeviceId.set(*options.input);
  }
  // These settings go into the state before the warm-up and the start, so the run has them from
  // its first frame.
  state.setEchoCancel(options.echoCancel);
  state.setPrecisePitch(options.precise);
  state.setPitchSmoothing(options.smooth);
  state.confidenceThreshold.set(options.confidence);
  state.inputThresholdDb.set(options.inputThresholdDb);
  state.setLatencyMs(options.latencyMs);
  // Opened before monitoring starts, so an unreadable guide ends the run without the input having
  // been started.
  if (!options.guidePath.empty()) {
    if (const std::optional<std::string> error = run.guide.open(options.guidePath)) {
      err << "larkline monitor: guide: " << *error << "\n";
      co_return kExitBadInput;
    }
  }

  // The model is checked before any audio is opened, so a bad model has its own exit code.
  if (const WarmupOutcome ready = co_await run.live.detector.warmup(); !ready) {
    err << "larkline monitor: model: " << ready.error << "\n";
    co_return kExitBadModel;
  }
  run.live.controller.controlsShown();
  co_await run.live.controller.start();
  // The outcome of start() is read from the running flag: still false here means the input did not
  // open, and there is nothing to stop or write.
  if (!state.running.peek()) co_return kExitAudioFailed;
  if (options.record) run.live.controller.toggleRec();

  // The clock counts in seconds while the poll interval is in milliseconds. The time is counted
  // from here, so the warm-up and the opening of the input do not shorten the run.
  const double end = run.live.clock.now() + options.seconds;
  // The conditions are checked about every 50 ms, so a run can last slightly longer than asked:
  // with --seconds 0.12 the checks near 0, 50 and 100 ms go on and the one near 150 ms ends it.
  // Awaiting the timer, rather than sleeping, keeps the event loop free to deliver audio and
  // detector results.
  while (run.live.clock.now() < end && !interrupted && state.running.peek())
    co_await TimerWait(run.live.timers, kPollMs);
  // Only a lost input stops monitoring by itself here; what was heard is still written.
  const bool lost = !state.running.peek();
  // A lost input takes precedence over Ctrl+C when both happen within one poll, in the message as
  // in the exit code.
  if (lost) {
    err << "larkline monitor: the input was lost, stopping\n";
  } else if (interrupted) {
    err << "larkline monitor: interrupted, stopping\n";
  }

  // Called after a lost input too, so every ending passes through the same stop, drain and write.
  co_await run.live.controller.stop();
  // A request in flight at Stop is still answered and appended.
  const double drainEnd = run.live.clock.now() + kDrainMs / 1000;
  // Ends at once when the detector is idle, and after 2 s at the latest, so a request that is
  // never answered cannot hang the tool. The wait has to yield, or the answer could not arrive.
  while (run.live.detector.isBusy() && run.live.clock.now() < drainEnd)
    co_await TimerWait(run.live.timers, kPollMs);
  run.live.controller.controlsHidden();

  // A failed write outranks a lost input in the exit code, and neither the summary nor the score
  // is printed then.
  if (const std::string error = writeOutputs(options, run, err); !error.empty()) {
    err << "larkline monitor: " << error << "\n";
    co_return kExitWriteFailed;
  }
  // Taken again after the drain, from the same pitch history that --csv writes rather than from
  // the whole take.
  const SharedList<PitchFrame> frames = state.frames.peek();
  std::size_t voiced = 0;
  for (const PitchFrame& frame : *frames) voiced += frame.voiced ? 1 : 0;
  out << "monitored " << frames->size() << " frames, " << voiced << " voiced";
  if (options.record) out << ", recorded " << run.live.recording.getSamples().size() << " samples";
  out << "\n";
  if (!options.guidePath.empty()) {
    // Where the guide started in the recording's own time, for scoring it again with `score
    // --offset`: an echo-cancelled input's samples trail the raw microphone's by its delay.
    const double guideZero = run.guide.startSeconds().peek() + run.live.controller.inputDelaySeconds();
    // For example, a guide that started at 2.0 s with an input delay of 0.1 s is reported at 2.1
    // s. The line goes to err, apart from the score on out.
    err << "larkline monitor: guide time 0 at " << guideZero << " s of the take\n";
    // Scored at Stop over the whole take, and again for the frames the drain appended.
    const std::shared_ptr<const TakeScore> score = run.scoring.score().peek();
    // The score pointer is null when there was nothing to score, so it is tested before it is
    // described.
    out << (score ? describeScore(*score) : std::string("no score: the take has no frames")) << "\n";
  }
  // A lost input is still reported by its exit code although all requested outputs were written.
  co_return lost ? kExitInputLost : kExitOk;
}

}  // namespace

// Usage and missing-model errors return before the signal handler is touched; from then on every
// path reaches the end, where the previous handler is put back.
int runMonitorCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                      std::ostream& out, std::ostream& err) {
  MonitorOptions options;
  CommandLine cli(kText);
  declare(cli, options);
  if (const std::optional<int> stop = cli.parse(args, out, err)) return *stop;
  ModelSource model;
  // A model named on the command line wins over the built-in one.
  if (!options.modelPath.empty()) {
    model = std::filesystem::path(options.modelPath);
  } else if (!embeddedModel.empty()) {
    // The bytes are copied so that the source owns them and does not depend on the caller's span.
    model = std::vector<std::byte>(embeddedModel.begin(), embeddedModel.end());
  } else {
    err << "larkline monitor: model: this build has no built-in model; give one with --model FILE\n";
    return kExitBadModel;
  }

  // Cleared before the handler is installed: an interrupt left from an earlier run in this process
  // would end this one at once, and clearing it afterwards could swallow a fresh Ctrl+C.
  interrupted = false;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  sigaction(SIGINT, &action, &previous);

  // The result that stands if an exception leaves the block below before the task returns a code.
  int code = kExitAudioFailed;
  try {
    // Must be declared before the watch and the console, whose callbacks refer to it: they are
    // destroyed first, so neither can call into a run that is gone.
    MonitorRun run(model);
    // Status lines as they change, in the language of the moment they were written.
    const Watch statusLines = watchChanges([&] { return run.live.controller.status().get(); },
                                           [&](const std::string& text) {
                                             // An empty text means there is no status to show, so
                                             // it prints no blank line. The flush makes each line
                                             // visible at once even when err is buffered.
                                             if (!text.empty()) err << text << "\n" << std::flush;
                                           });
    // Optional because the reader is created only with --diag; otherwise standard input is left
    // alone.
    std::optional<ConsoleReader> console;
    if (options.diag) {
      console.emplace(
          [&run](std::string_view line) { return answerDiagnosticLine(line, run.live.history, run.state); });
    }
    // Runs an event loop until the task ends, which is what lets timers and audio callbacks fire
    // meanwhile; an exception from the task comes out here and is caught below.
    code = QCoro::waitFor(monitor(options, run, out, err));
  } catch (const std::exception& error) {
    // Only the sound server's main loop can fail to start here.
    err << "larkline monitor: " << error.what() << "\n";
  }
  // Reached after success and after a caught exception alike, so Ctrl+C regains its earlier effect
  // in the process.
  sigaction(SIGINT, &previous, nullptr);
  return code;
}

}  // namespace larkline
