#pragma once
// The outcome of an export action: whether a file was saved, and the text the
// settings panel shows under the export buttons.
#include <string>

namespace larkline {

struct SaveResult {
  bool ok = false;      // a file was saved
  std::string message;  // for the user, in the language current when the action ended
};

}  // namespace larkline
