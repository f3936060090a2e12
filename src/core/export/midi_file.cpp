#include "core/export/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace larkline {

namespace {

constexpr std::uint8_t kStatusNoteOff = 0x80;  // channel number 0 (MIDI channel 1)
constexpr std::uint8_t kStatusNoteOn = 0x90;
constexpr std::uint8_t kStatusProgramChange = 0xC0;
constexpr std::uint8_t kMetaEvent = 0xFF;
constexpr std::uint8_t kMetaTrackName = 0x03;
constexpr std::uint8_t kMetaEndOfTrack = 0x2F;
constexpr std::string_view kNoteTrackName = "Vocal";

// Nearest integer, an exact half rounding upwards (as roundHalfUp, but 64 bits wide);
// value - floor(value) is exact, so 0.49999999999999994 stays 0.
std::int64_t nearestTick(double value) {
  const double below = std::floor(value);
  return static_cast<std::int64_t>(value - below >= 0.5 ? below + 1 : below);
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void appendU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void appendText(std::vector<std::uint8_t>& out, std::string_view text) {
  for (const char c : text) out.push_back(static_cast<std::uint8_t>(c));
}

// MIDI variable-length quantity: 7 bits per byte, most significant group first, the top bit
// set on every byte but the last.
void appendVlq(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::array<std::uint8_t, 10> groups{};  // 64 bits need at most 10 groups of 7
  std::size_t n = 0;
  do {
    groups[n++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<std::uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// Meta event "track name" at delta 0: FF 03, the length, the text one byte per character.
void appendTrackName(std::vector<std::uint8_t>& out, std::string_view name) {
  out.push_back(0);
  out.push_back(kMetaEvent);
  out.push_back(kMetaTrackName);
  appendVlq(out, name.size());
  appendText(out, name);
}

void appendEndOfTrack(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), {0, kMetaEvent, kMetaEndOfTrack, 0});
}

// Starts a track chunk and returns the position of its length field, filled in by endTrack.
std::size_t beginTrack(std::vector<std::uint8_t>& out) {
  appendText(out, "MTrk");
  const std::size_t lengthAt = out.size();
  appendU32(out, 0);
  return lengthAt;
}

void endTrack(std::vector<std::uint8_t>& out, std::size_t lengthAt) {
  const auto length = static_cast<std::uint32_t>(out.size() - (lengthAt + 4));
  for (std::size_t i = 0; i < 4; ++i) {
    out[lengthAt + i] = static_cast<std::uint8_t>(length >> (8 * (3 - i)));
  }
}

// A three-byte channel event at an absolute tick.
struct ChannelEvent {
  std::int64_t tick = 0;
  std::array<std::uint8_t, 3> bytes{};
};

}  // namespace

MidiNoteTicks midiNoteTicks(const NoteSegment& note) {
  const std::int64_t start = nearestTick(note.startTime * kMidiTicksPerSecond);
  const double length = std::max(note.duration, kMidiMinNoteLength);
  const double startSeconds = static_cast<double>(start) / kMidiTicksPerSecond;
  const std::int64_t end = nearestTick((startSeconds + length) * kMidiTicksPerSecond);
  return {.start = start, .end = end};
}

std::vector<std::uint8_t> buildMidiFile(std::span<const NoteSegment> notes, std::string_view songName) {
  // The header chunk (14), the conductor track's head and events without the name's
  // characters (8 + 8), the note track's head and fixed events (8 + 16): 62 bytes with an
  // 8-letter name. Each note adds two 3-byte events, each after a delta of 1..4 bytes.
  constexpr std::size_t kFixedBytes = 14 + 8 + 8 + 8 + 16;
  constexpr std::size_t kMaxBytesPerNote = 2 * (4 + 3);
  std::vector<std::uint8_t> out;
  out.reserve(kFixedBytes + songName.size() + notes.size() * kMaxBytesPerNote);

  // Header chunk: format 1, two tracks, 480 ticks per quarter note.
  appendText(out, "MThd");
  appendU32(out, 6);
  appendU16(out, 1);
  appendU16(out, 2);
  appendU16(out, kMidiTicksPerQuarter);

  // Track 1, the conductor track: only the song name.
  std::size_t lengthAt = beginTrack(out);
  appendTrackName(out, songName);
  appendEndOfTrack(out);
  endTrack(out, lengthAt);

  // Track 2, the note track. The name and the program change are at tick 0 and come first
  // in the listed order, so a stable sort of the whole list keeps them in front of every
  // note event; only the note events need sorting.
  lengthAt = beginTrack(out);
  appendTrackName(out, kNoteTrackName);
  out.insert(out.end(), {0, kStatusProgramChange, 0});

  std::vector<ChannelEvent> events;
  events.reserve(notes.size() * 2);
  for (const NoteSegment& note : notes) {
    const MidiNoteTicks ticks = midiNoteTicks(note);
    // Note numbers are not guarded (the detector's range keeps them within 30..96).
    const auto number = static_cast<std::uint8_t>(note.pitchMidi);
    // Input-clock times are never negative; clamping keeps the deltas valid if one were.
    events.push_back({std::max<std::int64_t>(ticks.start, 0), {kStatusNoteOn, number, kMidiNoteOnVelocity}});
    events.push_back({std::max<std::int64_t>(ticks.end, 0), {kStatusNoteOff, number, 0}});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const ChannelEvent& a, const ChannelEvent& b) { return a.tick < b.tick; });

  std::int64_t previousTick = 0;
  for (const ChannelEvent& event : events) {
    appendVlq(out, static_cast<std::uint64_t>(event.tick - previousTick));
    out.insert(out.end(), event.bytes.begin(), event.bytes.end());
    previousTick = event.tick;
  }
  appendEndOfTrack(out);
  endTrack(out, lengthAt);
  return out;
}

}  // namespace larkline
