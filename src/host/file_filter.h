#pragma once
// One file-type entry of the save dialog: a name and its extensions without the dot,
// e.g. {"MIDI", {"mid", "midi"}}.
#include <string>
#include <vector>

namespace larkline {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

}  // namespace larkline
