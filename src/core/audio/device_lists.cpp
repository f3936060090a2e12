/*
 * Sorts the platform's devices into input and output lists, then publishes them with matching
 * choices. buildDeviceLists() fills a DeviceRefresh, and applyTo() writes it to AppState, lists
 * before choices, so that an observer of a choice finds the new lists in place.
 */
#include "core/audio/device_lists.h"

#include "core/state/app_state.h"

namespace larkline {

std::string fallbackDeviceLabel(AudioDeviceKind kind, std::size_t number) {
  return (kind == AudioDeviceKind::Input ? "マイク " : "スピーカー ") + std::to_string(number);
}

DeviceRefresh buildDeviceLists(std::span<const PlatformDevice> listed) {
  DeviceRefresh refresh;
  for (const auto& device : listed) {
    // Must precede the kind check, or a named camera would no longer count.
    if (!device.name.empty()) refresh.labelsAvailable = true;
    if (!device.kind) continue;
    auto& list = *device.kind == AudioDeviceKind::Input ? refresh.inputDevices : refresh.outputDevices;
    // The size is read before the push, so a nameless microphone after two named ones becomes "マイク
    // 3".
    list.push_back({device.id,
                    device.name.empty() ? fallbackDeviceLabel(*device.kind, list.size() + 1) : device.name,
                    *device.kind});
  }
  return refresh;
}

std::string repairDeviceChoice(std::string_view chosen, std::span<const AudioDeviceEntry> list) {
  for (const auto& entry : list) {
    if (entry.deviceId == chosen) return std::string(chosen);
  }
  return list.empty() ? std::string("default") : list.front().deviceId;
}

void DeviceRefresh::applyTo(AppState& state) const {
  state.labelsAvailable.set(labelsAvailable);
  state.inputDevices.set(makeSharedList(inputDevices));
  state.outputDevices.set(makeSharedList(outputDevices));
  // Read the choices only now: an observer of the lists may have changed them.
  state.inputDeviceId.set(repairDeviceChoice(state.inputDeviceId.get(), inputDevices));
  state.outputDeviceId.set(repairDeviceChoice(state.outputDeviceId.get(), outputDevices));
}

}  // namespace larkline
