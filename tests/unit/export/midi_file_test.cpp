/*
 * Checks the MIDI files built from note segments in two ways. The first tests compare bytes,
 * putting the expected file together from shared chunks with concat. The later ones parse the file
 * with MidiReader, which turns delta times back into absolute ticks, and compare events and ticks.
 * Between them a table pins midiNoteTicks, the conversion from seconds to ticks that the files
 * must agree with. Times run at 960 ticks a second throughout.
 */
#include "core/export/midi_file.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/export/note_segmentation.h"
#include "export_test_support.h"

namespace larkline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// pitchHz stays 0, so the note numbers expected in the files cannot have come from the frequency.
NoteSegment noteAt(int midi, double start, double duration) {
  return NoteSegment{.startTime = start,
                     .endTime = start + duration,
                     .pitchMidi = midi,
                     .pitchMidiFloat = static_cast<double>(midi),
                     .pitchHz = 0,
                     .duration = duration};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Numbers are stored high byte first. MidiReader takes the same fields apart: tag, length 6,
// format 1, two tracks, and a division of 0x01E0 = 480.
const Bytes kHeaderChunk = {0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00,
                            0x06, 0x00, 0x01, 0x00, 0x02, 0x01, 0xE0};
// The chunk length leaves out the tag and the length field itself: 12 bytes of name event and 4 of
// end event make 16, while the whole chunk takes 24.
const Bytes kConductorTrack = {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x10,  // 16 event bytes
                               0x00, 0xFF, 0x03, 0x08, 0x4C, 0x61, 0x72, 0x6B,
                               0x6C, 0x69, 0x6E, 0x65, 0x00, 0xFF, 0x2F, 0x00};
// These 9 + 3 = 12 bytes open the note track in each expected file, so a note track without notes
// holds 12 + 4 = 16 event bytes.
const Bytes kVocalAndProgram = {0x00, 0xFF, 0x03, 0x05, 0x56, 0x6F, 0x63, 0x61, 0x6C,  // "Vocal"
                                0x00, 0xC0, 0x00};
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

TEST(BuildMidiFile, WritesThePartsWorkedExampleByteForByte) {
  // One second is 960 ticks, written in groups of seven bits as 87 40, since 7 x 128 + 64 = 960.
  // The half second is 83 60, since 3 x 128 + 96 = 480. The 26 event bytes are 12 + 5 + 5 + 4.
  const std::vector<NoteSegment> notes = {noteAt(69, 1.000, 0.500)};
  const Bytes want = concat({kHeaderChunk,
                             kConductorTrack,
                             {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x1A},  // 26 event bytes
                             kVocalAndProgram,
                             {0x87, 0x40, 0x90, 0x45, 0x6B},  // delta 960, note-on 69 velocity 107
                             {0x83, 0x60, 0x80, 0x45, 0x00},  // delta 480, note-off 69
                             kEndOfTrack});
  // 14 header + 24 first track + 8 tag and length + 26 events. Checking the expectation first
  // tells a slip in the literals from a fault in the builder.
  ASSERT_EQ(want.size(), 72U);
  EXPECT_EQ(buildMidiFile(notes), want);
}

TEST(BuildMidiFile, WithoutNotesWritesOnlyTheNameProgramAndEnd) {
  const Bytes want = concat({kHeaderChunk,
                             kConductorTrack,
                             {0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x10},  // 16 event bytes
                             kVocalAndProgram,
                             kEndOfTrack});
  ASSERT_EQ(want.size(), 62U);
  EXPECT_EQ(buildMidiFile({}), want);
}

TEST(BuildMidiFile, WritesTheSongNameWithItsLength) {
  const Bytes file = buildMidiFile({}, "Song");
  // The default name has eight letters and makes 62 bytes, so a name of four makes 58. The slice
  // below starts at the first track, after the 14-byte header, and stops before its end event.
  ASSERT_EQ(file.size(), 58U);
  EXPECT_EQ(
      Bytes(file.begin() + 14, file.begin() + 30),
      (Bytes{0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x0C, 0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'}));
}

TEST(BuildMidiFile, WritesALongNamesLengthAsAMultiByteQuantity) {
  const Bytes file = buildMidiFile({}, std::string(200, 'x'));
  // Beyond the 200 letters that replace the default 8, the file grows by one byte: a length over
  // 127 needs a second byte, 200 = 1 x 128 + 72.
  ASSERT_EQ(file.size(), 62U - 8U + 200U + 1U);
  // Track length 4 + 1 + 200 + 4 = 209 = 0xD1; the name's length 200 is written 81 48.
  EXPECT_EQ(Bytes(file.begin() + 18, file.begin() + 26),
            (Bytes{0x00, 0x00, 0x00, 0xD1, 0x00, 0xFF, 0x03, 0x81}));
  EXPECT_EQ(file[26], 0x48);
  EXPECT_EQ(file[27], 'x');
}

TEST(BuildMidiFile, ANoteAtZeroSecondsFollowsTheNameAndProgramAtDeltaZero) {
  const Bytes file = buildMidiFile(std::vector<NoteSegment>{noteAt(60, 0.0, 0.25)});
  // Note track events start after 14 + 24 + 8 bytes.
  const Bytes events(file.begin() + 46, file.end());
  EXPECT_EQ(events, concat({kVocalAndProgram,
                            {0x00, 0x90, 0x3C, 0x6B},        // delta 0, note-on 60
                            {0x81, 0x70, 0x80, 0x3C, 0x00},  // delta 240, note-off
                            kEndOfTrack}));
}

// Times in seconds going in, absolute ticks coming out.
struct TickCase {
  double startTime;
  double duration;
  std::int64_t start;
  std::int64_t end;
};

TEST(MidiNoteTicks, QuantisesTheStartFirstAndMeasuresTheLengthFromIt) {
  // A note shorter than 10 ms is measured as 9.6 ticks. That length is added to a start already
  // rounded to a whole tick, so the shortest note spans 10 ticks wherever it starts: 0 + 9.6 -> 10
  // and 10 + 9.6 -> 20.
  const TickCase cases[] = {
      {1.0, 0.5, 960, 1440},             // the worked example, exact
      {0.0104, 0.1, 10, 106},            // 9.984 -> 10; (10/960 + 0.1) x 960 = 106
      {0.0104, 0.0005, 10, 20},          // 0.5 ms is written as 10 ms: 10 + 9.6 -> 20
      {0.0, 0.0005, 0, 10},              // 9.6 -> 10
      {0.0, 0.0, 0, 10},                 // a zero-length note too
      {0.0, 0.05, 0, 48},                // exactly 48
      {0.0078125, 0.1, 8, 104},          // 1/128 s is exactly 7.5 ticks: a half rounds up
      {0.0234375, 0.1, 23, 119},         // 3/128 s is exactly 22.5 ticks
      {0.0, 0.0234375, 0, 23},           // a length of exactly 22.5 ticks
      {0.008, 0.064, 8, 69},             // 7.68 -> 8; 8 + 61.44 -> 69
      {600.008, 0.064, 576008, 576069},  // ten minutes into a take
  };
  for (const TickCase& c : cases) {
    const MidiNoteTicks ticks = midiNoteTicks(noteAt(69, c.startTime, c.duration));
    EXPECT_EQ(ticks.start, c.start) << c.startTime << " + " << c.duration;
    EXPECT_EQ(ticks.end, c.end) << c.startTime << " + " << c.duration;
  }
}

// A small reader of the files we write: the events of each track with absolute ticks.
struct ParsedEvent {
  std::int64_t tick;
  Bytes bytes;  // status and data, or FF, type and payload for a meta event
};

struct ParsedMidi {
  // Two unsigned bytes cannot give -1, so it marks a field not read yet.
  int format = -1;
  int division = -1;
  std::vector<std::vector<ParsedEvent>> tracks;
};

// Reads strictly from front to back through a shared position, so the order of the calls is the
// order of the fields. A failed read clears ok_, which stays cleared, so callers may check it
// after several reads. An object serves for one read(), because the position is not rewound.
class MidiReader {
 public:
  explicit MidiReader(const Bytes& bytes) : bytes_(bytes) {}

  // Gives nullopt for a wrong tag, a chunk running past the file, an unexpected event, a track
  // without an end event or bytes left over. A file that parses therefore has chunk lengths that
  // match its contents.
  std::optional<ParsedMidi> read() {
    ParsedMidi midi;
    if (!tag("MThd") || u32() != 6) return std::nullopt;
    midi.format = static_cast<int>(u16());
    const int trackCount = static_cast<int>(u16());
    midi.division = static_cast<int>(u16());
    for (int t = 0; t < trackCount; ++t) {
      if (!tag("MTrk")) return std::nullopt;
      const std::uint32_t chunkLength = u32();
      const std::size_t end = pos_ + chunkLength;
      if (end > bytes_.size()) return std::nullopt;
      std::vector<ParsedEvent> events;
      std::int64_t tick = 0;
      bool ended = false;
      // ok_ matters here when a quantity is too long: that fails with pos_ still before the end of
      // the chunk.
      while (pos_ < end && ok_) {
        tick += static_cast<std::int64_t>(vlq());
        const std::uint8_t status = byte();
        ParsedEvent event{tick, {status}};
        if (status == 0xFF) {
          event.bytes.push_back(byte());
          const std::uint64_t length = vlq();
          // A length larger than the rest of the file stays harmless to memory reads: byte() then
          // yields zeros and clears ok_. Four groups of seven bits also keep the count below 2^28.
          for (std::uint64_t i = 0; i < length; ++i) event.bytes.push_back(byte());
          ended = event.bytes[1] == 0x2F;
        } else if ((status & 0xF0) == 0xC0) {
          // A program change carries one data byte, a note event two.
          event.bytes.push_back(byte());
        } else if ((status & 0xF0) == 0x80 || (status & 0xF0) == 0x90) {
          event.bytes.push_back(byte());
          event.bytes.push_back(byte());
        } else {
          return std::nullopt;  // running status or an event we never write
        }
        events.push_back(event);
      }
      // An event that crosses the chunk's end leaves pos_ beyond it, so equality is required.
      if (!ok_ || pos_ != end || !ended) return std::nullopt;
      midi.tracks.push_back(std::move(events));
    }
    if (pos_ != bytes_.size()) return std::nullopt;
    return midi;
  }

 private:
  std::uint8_t byte() {
    // At the end of the data the position stays put and 0 is returned, so the helpers below need
    // no checks of their own.
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[pos_++];
  }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  std::uint32_t u16() {
    // The high byte is read in its own statement, because two byte() calls in one expression could
    // run in either order and swap the bytes.
    const std::uint32_t high = byte();
    return (high << 8) | byte();
  }
  bool tag(const char* text) {
    for (int i = 0; i < 4; ++i) {
      if (byte() != static_cast<std::uint8_t>(text[i])) return false;
    }
    // A match alone does not prove success, as byte() returns 0 past the end; ok_ settles it.
    return ok_;
  }
  // Each byte adds seven bits, and a set top bit says that another follows: 87 40 gives 7, then 7
  // x 128 + 64 = 960.
  std::uint64_t vlq() {
    std::uint64_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t b = byte();
      v = (v << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return v;
    }
    ok_ = false;  // longer than the four bytes the standard allows
    return v;
  }

  // A reference, so the bytes must live until read() returns. A temporary passed in the same
  // expression does, and the parsed result holds its own copies.
  const Bytes& bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

TEST(BuildMidiFile, ReadsBackToTheSameNotesAndTicks) {
  // The fourth note starts 19200 - 980 = 18220 ticks after the third ends, above the 16383 that
  // two bytes can hold.
  const std::vector<NoteSegment> notes = {
      noteAt(57, 0.0, 0.3),         // at the very start
      noteAt(60, 0.3, 0.2),         // starts on the tick the previous one ends
      noteAt(62, 1.0104, 0.0005),   // a too short note, lengthened to 10 ms
      noteAt(64, 20.0, 1.25),       // a delta of more than two VLQ bytes
      noteAt(96, 600.008, 0.0640),  // after a long lead-in
  };
  const Bytes file = buildMidiFile(notes);
  const std::optional<ParsedMidi> parsed = MidiReader(file).read();
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->format, 1);
  EXPECT_EQ(parsed->division, 480);
  ASSERT_EQ(parsed->tracks.size(), 2U);
  ASSERT_EQ(parsed->tracks[0].size(), 2U);
  EXPECT_EQ(parsed->tracks[0][0].bytes, (Bytes{0xFF, 0x03, 'L', 'a', 'r', 'k', 'l', 'i', 'n', 'e'}));

  const std::vector<ParsedEvent>& track = parsed->tracks[1];
  ASSERT_EQ(track.size(), 2 + 2 * notes.size() + 1);
  EXPECT_EQ(track[0].bytes, (Bytes{0xFF, 0x03, 'V', 'o', 'c', 'a', 'l'}));
  EXPECT_EQ(track[1].bytes, (Bytes{0xC0, 0x00}));
  EXPECT_EQ(track.back().bytes, (Bytes{0xFF, 0x2F}));
  // The end event has delta 0, so the track closes on the last note-off.
  EXPECT_EQ(track.back().tick, track[track.size() - 2].tick);

  const std::int64_t expectedTicks[][2] = {
      {0, 288}, {288, 480}, {970, 980}, {19200, 20400}, {576008, 576069}};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const ParsedEvent& on = track[2 + 2 * i];
    const ParsedEvent& off = track[3 + 2 * i];
    const auto number = static_cast<std::uint8_t>(notes[i].pitchMidi);
    EXPECT_EQ(on.bytes, (Bytes{0x90, number, 107})) << "note " << i;
    EXPECT_EQ(off.bytes, (Bytes{0x80, number, 0})) << "note " << i;
    EXPECT_EQ(on.tick, expectedTicks[i][0]) << "note " << i;
    EXPECT_EQ(off.tick, expectedTicks[i][1]) << "note " << i;
    // The file must agree with midiNoteTicks as well as with the fixed numbers above.
    const MidiNoteTicks ticks = midiNoteTicks(notes[i]);
    EXPECT_EQ(on.tick, ticks.start);
    EXPECT_EQ(off.tick, ticks.end);
  }
}

TEST(BuildMidiFile, SortsEventsByTickKeepingTheListedOrderOnTies) {
  // The first note ends at tick 480, the tick the second starts on: the note-off is listed
  // first and stays first. The third note overlaps the second and its note-on comes
  // before the second's note-off.
  const std::vector<NoteSegment> notes = {noteAt(60, 0.0, 0.5), noteAt(60, 0.5, 0.5), noteAt(64, 0.75, 0.5)};
  const std::optional<ParsedMidi> parsed = MidiReader(buildMidiFile(notes)).read();
  ASSERT_TRUE(parsed.has_value());
  const std::vector<ParsedEvent>& track = parsed->tracks.at(1);
  ASSERT_EQ(track.size(), 9U);
  // At tick 480 the same key is released and struck again. With the two swapped, the release would
  // cut off the note that had just begun.
  const std::vector<std::pair<std::int64_t, Bytes>> want = {
      {0, {0x90, 60, 107}},   {480, {0x80, 60, 0}}, {480, {0x90, 60, 107}},
      {720, {0x90, 64, 107}}, {960, {0x80, 60, 0}}, {1200, {0x80, 64, 0}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(track[2 + i].tick, want[i].first) << "event " << i;
    EXPECT_EQ(track[2 + i].bytes, want[i].second) << "event " << i;
  }
}

TEST(BuildMidiFile, WritesTheNotesOfASegmentedHistory) {
  // Frames 16 ms apart from 0.008 s: 69 for frames 0..4, unvoiced 5, 72 for frames 6..11.
  std::vector<PitchFrame> frames;
  for (std::size_t i = 0; i < 12; ++i) {
    const double hz = i < 5 ? 440.0 : 523.2511306011972;
    frames.push_back(i == 5 ? test::unvoicedFrame(test::frameTime(i))
                            : test::voicedFrame(test::frameTime(i), hz));
  }
  const std::vector<NoteSegment> notes = segmentNotes(frames);
  // Five frames span 4 x 16 = 64 ms and six span 80 ms, both long enough to be kept.
  ASSERT_EQ(notes.size(), 2U);
  const std::optional<ParsedMidi> parsed = MidiReader(buildMidiFile(notes)).read();
  ASSERT_TRUE(parsed.has_value());
  const std::vector<ParsedEvent>& track = parsed->tracks.at(1);
  ASSERT_EQ(track.size(), 7U);
  // 0.008 s -> 7.68 -> 8; 0.064 s after the quantised start: 8 + 61.44 -> 69.
  EXPECT_EQ(track[2].tick, 8);
  EXPECT_EQ(track[2].bytes, (Bytes{0x90, 69, 107}));
  EXPECT_EQ(track[3].tick, 69);
  // 0.104 s -> 99.84 -> 100; 0.080 s later: 100 + 76.8 -> 177.
  EXPECT_EQ(track[4].tick, 100);
  EXPECT_EQ(track[4].bytes, (Bytes{0x90, 72, 107}));
  EXPECT_EQ(track[5].tick, 177);
}

}  // namespace
}  // namespace larkline
