#pragma once
// The Standard MIDI File writer of the MIDI export.
//
// Pure function; any thread may call it.
//
//   const std::vector<std::uint8_t> bytes = buildMidiFile(segmentNotes(history));
//
// Format 1, two tracks (a conductor track holding only the song name, and one note track
// on channel 1 with program 0), 480 ticks per quarter note and no tempo event, so players
// assume 120 quarter notes per minute: 960 ticks per second. Every channel event carries its
// own status byte and note-offs are true note-off messages.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/export/note_segment.h"

namespace larkline {

inline constexpr int kMidiTicksPerQuarter = 480;
// 480 ticks per quarter x 2 quarters per second (the default 120 per minute).
inline constexpr int kMidiTicksPerSecond = 960;
// floor(0.85 x 127): note-ons are written at 0.85 of full scale.
inline constexpr std::uint8_t kMidiNoteOnVelocity = 107;
// Shorter notes are lengthened to this (seconds).
inline constexpr double kMidiMinNoteLength = 0.01;

// The note's start and end in ticks: the start is quantised first and the length (at least
// kMidiMinNoteLength) is measured from the quantised start; each conversion takes the
// nearest integer, halves upwards. startTime 1.0 s and duration 0.5 s give {960, 1440}.
struct MidiNoteTicks {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
MidiNoteTicks midiNoteTicks(const NoteSegment& note);

// The file's bytes. Uses only pitchMidi, startTime and duration of each note; notes are
// given in start order. No notes give a valid file of 62 bytes (with "Larkline").
// songName: written one byte per character as the conductor track's name.
std::vector<std::uint8_t> buildMidiFile(std::span<const NoteSegment> notes,
                                        std::string_view songName = "Larkline");

}  // namespace larkline
