#pragma once
// The server's devices as the user chooses among them, and what the platform can do with them.
//
// Threading: UI thread only (each plain call waits briefly for the server; the tasks never wait).
//
// Usage:
//   refreshDevices(*pulse, state);                            // lists and repaired choices
//   auto watch = pulse->watchDeviceChanges([&] { refreshDevices(*pulse, state); });
//   if (canCaptureSystemAudio(*pulse)) ...
#include <QCoroTask>
#include <memory>
#include <vector>

#include "core/audio/device_lists.h"

namespace larkline {

class AppState;
class PulseConnection;
struct PulseServerInfo;
struct PulseSourceInfo;
struct PulseSinkInfo;

// The device list made of what the server said (see listPlatformDevices).
std::vector<PlatformDevice> platformDevices(const PulseServerInfo& server,
                                            const std::vector<PulseSourceInfo>& sources,
                                            const std::vector<PulseSinkInfo>& sinks);

// The platform's device list: first, when the server has one, an entry "default" per kind for
// the server's default device (labelled "Default - <description>"), so that the choice
// "default" keeps following the system; then the sources that are not monitors (inputs) and
// the sinks (outputs), each in server order, labelled with their descriptions. Throws
// AudioError when the server cannot be read.
std::vector<PlatformDevice> listPlatformDevices(PulseConnection& pulse);

// Reads the devices and writes labelsAvailable, the lists and the repaired choices into state.
// On failure throws AudioError and changes nothing.
void refreshDevices(PulseConnection& pulse, AppState& state);
// The same as a task, for the window: the UI thread goes on while the server answers.
QCoro::Task<> refreshDevicesAsync(std::shared_ptr<PulseConnection> pulse, AppState& state);

// The server shows device names without any permission, so unlocking them is a refresh.
QCoro::Task<> primeDeviceLabelsAsync(std::shared_ptr<PulseConnection> pulse, AppState& state);

// True when the default output has a monitor source, the server's view of "what is playing".
// False when the server cannot be reached.
bool canCaptureSystemAudio(PulseConnection& pulse);
// The same as a task; fails with AudioError naming the cause when the server cannot be read.
QCoro::Task<bool> canCaptureSystemAudioAsync(std::shared_ptr<PulseConnection> pulse);

// Streams can always be moved to another sink.
constexpr bool canSelectOutputDevice() { return true; }

}  // namespace larkline
