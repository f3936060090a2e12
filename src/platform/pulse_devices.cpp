#include "platform/pulse_devices.h"

#include "platform/audio_error.h"
#include "platform/pulse_connection.h"

namespace larkline {

std::vector<PlatformDevice> listPlatformDevices(PulseConnection& pulse) {
  const PulseServerInfo server = pulse.serverInfo();
  const auto sources = pulse.listSources();
  const auto sinks = pulse.listSinks();
  std::vector<PlatformDevice> devices;
  for (const auto& source : sources) {
    if (!source.isMonitor && source.name == server.defaultSource) {
      devices.push_back({"default", "Default - " + source.description, AudioDeviceKind::Input});
    }
  }
  for (const auto& sink : sinks) {
    if (sink.name == server.defaultSink) {
      devices.push_back({"default", "Default - " + sink.description, AudioDeviceKind::Output});
    }
  }
  for (const auto& source : sources) {
    if (!source.isMonitor) devices.push_back({source.name, source.description, AudioDeviceKind::Input});
  }
  for (const auto& sink : sinks) devices.push_back({sink.name, sink.description, AudioDeviceKind::Output});
  return devices;
}

void refreshDevices(PulseConnection& pulse, AppState& state) {
  const auto devices = listPlatformDevices(pulse);
  buildDeviceLists(devices).applyTo(state);
}

void primeDeviceLabels(PulseConnection& pulse, AppState& state) { refreshDevices(pulse, state); }

bool canCaptureSystemAudio(PulseConnection& pulse) {
  try {
    const auto server = pulse.serverInfo();
    if (server.defaultSink.empty()) return false;
    const auto sink = pulse.findSink(server.defaultSink);
    return sink && !sink->monitorSource.empty();
  } catch (const AudioError&) {
    return false;
  }
}

}  // namespace larkline
