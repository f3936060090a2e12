#pragma once
// `larkline latency [--input ID] [--output ID]`: measures how long the output takes to reach
// the microphone and prints one line, `latency 73 ms`.
//
// Needs a running QCoreApplication (the measurement runs a local event loop).
#include <iosfwd>
#include <string>
#include <vector>

namespace larkline {

int runLatencyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace larkline
