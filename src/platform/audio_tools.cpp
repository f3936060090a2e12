/*
 * Runs each audio command from start to end on the calling thread and turns AudioError into a
 * message and exit code 1. Playing and recording are driven by callbacks, so they wait in a local
 * event loop that the callbacks quit; the tone simply sleeps through its hold and release. The
 * callbacks write to locals of the waiting function, which reads them once the loop has returned.
 */
#include "platform/audio_tools.h"

#include <QEventLoop>
#include <QTimer>
#include <optional>
#include <thread>

#include "core/audio/capture_format.h"
#include "core/audio/tone_design.h"
#include "platform/audio_error.h"
#include "platform/pulse_capture.h"
#include "platform/pulse_connection.h"
#include "platform/pulse_devices.h"
#include "platform/pulse_player.h"
#include "platform/pulse_tone_output.h"

namespace larkline {

int listDevicesTool(PulseConnection& pulse, std::ostream& out, std::ostream& err) {
  try {
    // Both lists are complete before anything is printed, so a failure here leaves no device lines
    // on out.
    const DeviceRefresh lists = buildDeviceLists(listPlatformDevices(pulse));
    for (const auto& device : lists.inputDevices)
      out << "input\t" << device.deviceId << '\t' << device.label << '\n';
    for (const auto& device : lists.outputDevices)
      out << "output\t" << device.deviceId << '\t' << device.label << '\n';
    out << "system-audio\t" << (canCaptureSystemAudio(pulse) ? "yes" : "no") << '\n';
    return 0;
  } catch (const AudioError& e) {
    err << "devices: " << e.what() << '\n';
    return 1;
  }
}

int playToneTool(std::shared_ptr<PulseConnection> pulse, double midi, std::chrono::milliseconds hold,
                 std::string_view outputDeviceId, std::ostream& err) {
  try {
    ToneOutput tones(std::move(pulse));
    const ToneVoice voice = tones.startTone(midi, outputDeviceId);
    // Blocks this thread, so it handles no events while the note is held.
    std::this_thread::sleep_for(hold);
    tones.releaseTone(voice);
    // The release lasts stopSeconds; a little more lets the last block reach the device.
    std::this_thread::sleep_for(std::chrono::duration<double>(ToneSettings{}.stopSeconds + 0.1));
    return 0;
  } catch (const AudioError& e) {
    err << "startTone: " << e.what() << '\n';
    return 1;
  }
}

int playSamplesTool(std::shared_ptr<PulseConnection> pulse, std::vector<float> samples, double rate,
                    std::string outputDeviceId, std::ostream& err) {
  try {
    Player player(std::move(pulse));
    player.setSinkId(std::move(outputDeviceId));
    QEventLoop loop;
    std::optional<PlayEnd> ended;
    player.play(std::move(samples), rate, [&](PlayEnd end) {
      ended = end;
      loop.quit();
    });
    loop.exec();
    // An empty optional also differs from Finished, so a loop that quits without a reported end
    // counts as broken off.
    if (ended != PlayEnd::Finished) {
      err << "play: the output broke off\n";
      return 1;
    }
    return 0;
  } catch (const AudioError& e) {
    err << "play: " << e.what() << '\n';
    return 1;
  }
}

RecordToolResult recordTool(const std::shared_ptr<PulseConnection>& pulse, const RecordToolOptions& options,
                            std::ostream& err) {
  RecordToolResult result;
  // Multiplying before dividing keeps the part seconds, and the integer division by the chunk
  // length rounds down. At 16 kHz with chunks of 2048, 5000 ms is 80000 samples, or 39 whole
  // chunks: 79872 samples.
  const auto wanted = static_cast<std::size_t>(options.duration.count()) *
                      static_cast<std::size_t>(kSampleRateHz) / 1000 / kChunkLength * kChunkLength;
  try {
    QEventLoop loop;
    std::optional<std::string> endedBecause;
    const auto onChunk = [&](Chunk chunk) {
      // Chunks that still arrive between the quit and stop() are dropped, so they cannot lengthen
      // the recording.
      if (result.samples.size() >= wanted) return;
      result.samples.insert(result.samples.end(), chunk.begin(), chunk.end());
      if (result.samples.size() >= wanted) loop.quit();
    };
    const auto onEnded = [&](const std::string& reason) {
      endedBecause = reason;
      loop.quit();
    };
    // Declared after the loop and the reason its callbacks refer to, so it is destroyed before
    // them, also when an exception leaves the block.
    auto capture = options.systemAudio
                       ? openSystemAudio(pulse, onChunk, options.language, onEnded)
                       : openMicrophone(pulse, onChunk, options.deviceId, options.echoCancellation, onEnded);
    // Below 128 ms not even one chunk fits and wanted is 0. onChunk would then return at once
    // without ever quitting the loop, so waiting is skipped.
    if (wanted > 0) loop.exec();
    capture->stop();
    // Set only when the capture ended by itself. The samples gathered until then are still
    // returned, along with exit code 1.
    if (endedBecause) {
      err << "record: " << *endedBecause << '\n';
      result.exitCode = 1;
    }
  } catch (const AudioError& e) {
    err << "record: " << e.what() << '\n';
    result.exitCode = 1;
  }
  return result;
}

}  // namespace larkline
