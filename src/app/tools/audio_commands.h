#pragma once
// The small audio tools: `larkline devices`, `tone`, `play` and `record`.
//
// Need a running QCoreApplication (play, tone and record run a local event loop).
#include <iosfwd>
#include <string>
#include <vector>

namespace larkline {

int runDevicesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runToneCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runPlayCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runRecordCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace larkline
