#pragma once
// `larkline monitor`: live monitoring without the window, for a number of seconds, with the
// same controller, history bound and exports as the window.
//
// Needs a running QCoreApplication (it runs a local event loop until the run ends).
#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace larkline {

int runMonitorCommand(const std::vector<std::string>& args, std::span<const std::byte> embeddedModel,
                      std::ostream& out, std::ostream& err);

}  // namespace larkline
