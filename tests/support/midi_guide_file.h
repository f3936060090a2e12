#pragma once
// A guide melody written as a Standard MIDI File, for the tests that load one.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/export/midi_file.h"

namespace larkline::testing {

// Writes `notes` to `path` and returns the path.
inline std::filesystem::path writeMidiGuide(const std::filesystem::path& path,
                                            const std::vector<NoteSegment>& notes) {
  const std::vector<std::uint8_t> bytes = buildMidiFile(notes);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace larkline::testing
