#pragma once
// Turning the platform's device list into the input and output lists the user chooses from, and
// repairing a choice whose device has gone. Pure functions; the platform layer supplies the list.
//
// Threading: none of its own; DeviceRefresh::applyTo() writes AppState and so runs on the UI thread.
//
// Usage:
//   const DeviceRefresh r = buildDeviceLists(platformDevices);
//   r.applyTo(state);   // labelsAvailable, lists, then repaired choices
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/values/audio_device_entry.h"

namespace larkline {

class AppState;

// One entry as the platform lists it. kind is empty for devices that are neither audio input
// nor audio output (a camera): they count for labelsAvailable and are otherwise skipped.
struct PlatformDevice {
  std::string id;
  std::string name;
  std::optional<AudioDeviceKind> kind;
};

// The one writer of AppState's device lists and labelsAvailable.
struct DeviceRefresh {
  bool labelsAvailable = false;  // some entry, of any kind, had a non-empty name
  std::vector<AudioDeviceEntry> inputDevices;
  std::vector<AudioDeviceEntry> outputDevices;

  // Sets, in this order: labelsAvailable, inputDevices, outputDevices, then the repaired
  // inputDeviceId and outputDeviceId. Each set notifies at once.
  void applyTo(AppState& state) const;
};

// The name shown for a nameless device: "マイク N" or "スピーカー N", N counting from 1 by position
// in its own list. The same in both interface languages.
std::string fallbackDeviceLabel(AudioDeviceKind kind, std::size_t number);

// Walks the platform's list in order; each list keeps the platform's order.
DeviceRefresh buildDeviceLists(std::span<const PlatformDevice> listed);

// The choice kept after a refresh: `chosen` when some entry has it as its id, else the first
// entry's id, else "default" for an empty list.
std::string repairDeviceChoice(std::string_view chosen, std::span<const AudioDeviceEntry> list);

}  // namespace larkline
