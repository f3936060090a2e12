/*
 * Turns the server's answers into the application's device list and checks whether the default
 * output can be captured. The waiting and the suspending refresh both build their entries in
 * platformDevices(), which makes no server calls, so equal answers give equal lists. Each query is
 * a separate request, so the answers can disagree when a device comes or goes between them.
 */
#include "platform/pulse_devices.h"

#include "platform/audio_error.h"
#include "platform/pulse_connection.h"

namespace larkline {

std::vector<PlatformDevice> listPlatformDevices(PulseConnection& pulse) {
  const PulseServerInfo server = pulse.serverInfo();
  return platformDevices(server, pulse.listSources(), pulse.listSinks());
}

std::vector<PlatformDevice> platformDevices(const PulseServerInfo& server,
                                            const std::vector<PulseSourceInfo>& sources,
                                            const std::vector<PulseSinkInfo>& sinks) {
  std::vector<PlatformDevice> devices;
  for (const auto& source : sources) {
    // Matched by name: if defaultSource is "mic" and that source is described as "USB Mic", the
    // list gets "default" labelled "Default - USB Mic" here, and "mic" itself again below. A
    // default that is a monitor or is not among the sources adds no entry.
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

QCoro::Task<> refreshDevicesAsync(std::shared_ptr<PulseConnection> pulse, AppState& state) {
  const PulseServerInfo server = co_await pulse->serverInfoAsync();
  const auto sources = co_await pulse->listSourcesAsync();
  const auto sinks = co_await pulse->listSinksAsync();
  // The state is first touched after all three answers. It is held by reference, so it must
  // outlive the task, while the shared pointer keeps the connection alive across the waits.
  buildDeviceLists(platformDevices(server, sources, sinks)).applyTo(state);
}

QCoro::Task<> primeDeviceLabelsAsync(std::shared_ptr<PulseConnection> pulse, AppState& state) {
  auto refreshing = refreshDevicesAsync(std::move(pulse), state);
  co_await std::move(refreshing);
}

bool canCaptureSystemAudio(PulseConnection& pulse) {
  try {
    const auto server = pulse.serverInfo();
    if (server.defaultSink.empty()) return false;
    const auto sink = pulse.findSink(server.defaultSink);
    // The sink may have vanished since serverInfo() named it; no result then counts as no.
    return sink && !sink->monitorSource.empty();
  } catch (const AudioError&) {
    return false;
  }
}

QCoro::Task<bool> canCaptureSystemAudioAsync(std::shared_ptr<PulseConnection> pulse) {
  auto reading = pulse->serverInfoAsync();
  const PulseServerInfo server = co_await std::move(reading);
  if (server.defaultSink.empty()) co_return false;
  auto finding = pulse->findSinkAsync(server.defaultSink);
  const std::optional<PulseSinkInfo> sink = co_await std::move(finding);
  co_return sink && !sink->monitorSource.empty();
}

}  // namespace larkline
