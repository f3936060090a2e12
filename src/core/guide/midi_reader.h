#pragma once
// Reads the notes of one track of a Standard MIDI File (format 0 or 1) as a guide melody.
//
// Pure function; any thread may call it.
//
//   const MidiGuide guide = readMidiGuide(bytes);           // the track with most notes
//   const MidiGuide second = readMidiGuide(bytes, 2);       // the second track of the file
//   if (!guide.error.empty()) ...
//
// Times follow the file's tempo map (tempo changes in any track apply to all tracks, as players
// do), in ticks per quarter note or SMPTE frames. Running status, system-exclusive and meta
// events are read; a note-on of velocity 0 is a note-off. A note-on of a pitch already
// sounding on the same channel ends the sounding one first, and a note left sounding at the end
// of its track ends there. Notes of every channel of the track are kept, in onset order.
// Tempo and time-signature changes of every track are kept as the guide's meters.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/guide/guide_meter.h"
#include "core/guide/guide_note.h"

namespace larkline {

struct MidiGuide {
  std::vector<GuideNote> notes;
  std::vector<GuideMeter> meters;  // each tempo or time-signature change, in time order
  std::size_t track = 0;           // 1-based number of the track read; 0 on error
  std::size_t tracks = 0;          // tracks in the file
  std::string error;               // empty when the notes were read
};

// `track` is 1-based; nothing chooses the track with most notes (the first of equals).
MidiGuide readMidiGuide(std::span<const std::byte> file, std::optional<std::size_t> track = std::nullopt);

}  // namespace larkline
