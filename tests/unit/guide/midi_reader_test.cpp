// Reading guide melodies from Standard MIDI Files built byte by byte.
#include "core/guide/midi_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/export/midi_file.h"

namespace larkline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one chunk: four type letters, a 32-bit length, then the body. The length is taken from
// the body, so a test that needs a wrong one must damage the bytes afterwards.
Bytes chunk(const char* type, const Bytes& body) {
  Bytes out(type, type + 4);
  const auto n = static_cast<std::uint32_t>(body.size());
  // Shifts of 24, 16, 8 and 0 write the high byte first; a body of 300 bytes gives 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Format and track count fill only the low byte of their 16-bit fields, so both must stay under
// 256. The division uses both bytes, which lets a test pass an SMPTE value with the top bit set.
// The track count is written as given, whatever chunks follow.
Bytes header(int format, int tracks, int division) {
  return chunk("MThd",
               {0, static_cast<std::uint8_t>(format), 0, static_cast<std::uint8_t>(tracks),
                static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division & 0xFF)});
}

// Delta time 0, then the end-of-track meta event.
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// Takes the events by value because the end event is appended to them. Pass withEnd = false for a
// track that stops without one.
Bytes track(Bytes events, bool withEnd = true) {
  if (withEnd) events.insert(events.end(), kEnd.begin(), kEnd.end());
  return chunk("MTrk", events);
}

// Joins byte strings in order with nothing between them, so it serves for chunks of a file and for
// events of a track alike.
Bytes file(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Track numbers start at 1; without one the reader chooses.
MidiGuide read(const Bytes& bytes, std::optional<std::size_t> track = std::nullopt) {
  return readMidiGuide(std::as_bytes(std::span(bytes)), track);
}

// Tempo 500000 us per quarter (the default), 480 ticks per quarter: 960 ticks per second.
TEST(MidiReader, RunningStatusVelocityZeroOffsAndTempoChangesGiveTheNotesInSeconds) {
  // 0x83 0x60 is a delta of 3 * 128 + 96 = 480 ticks, one quarter. D4 has no status byte of its
  // own, so the reader must keep 0x90 in force across the tempo event. C4 runs at 0.5 s a quarter
  // and the rest at 1 s, which puts the note ends at 0.5, 1.5 and 2.5 s.
  const Bytes bytes =
      file({header(0, 1, 480),
            track({// C4 for one quarter, written with running status and a velocity-0 off
                   0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0,
                   // tempo halves the speed from here: 1000000 us per quarter
                   0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,
                   // D4 for one quarter (now 1 s), then E4 with a true note-off
                   0x00, 62, 90, 0x83, 0x60, 62, 0, 0x00, 0x90, 64, 80, 0x83, 0x60, 0x80, 64, 0})});
  const MidiGuide guide = read(bytes);
  ASSERT_TRUE(guide.error.empty()) << guide.error;
  ASSERT_EQ(guide.notes.size(), 3U);
  EXPECT_EQ(guide.notes[0], (GuideNote{.onset = 0.0, .offset = 0.5, .midi = 60}));
  EXPECT_EQ(guide.notes[1], (GuideNote{.onset = 0.5, .offset = 1.5, .midi = 62}));
  EXPECT_EQ(guide.notes[2], (GuideNote{.onset = 1.5, .offset = 2.5, .midi = 64}));
  EXPECT_EQ(guide.track, 1U);
}

TEST(MidiReader, FormatOneTakesTheTempoMapFromAnyTrackAndTheBusiestTrackByDefault) {
  const Bytes conductor = track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1 s per quarter
  const Bytes oneNote = track({0x00, 0x90, 48, 100, 0x83, 0x60, 0x80, 48, 0});
  const Bytes twoNotes = track({0x00, 0x91, 67, 100, 0x83, 0x60, 67, 0, 0x00, 69, 100, 0x83, 0x60, 69, 0});
  // The tracks run side by side from tick 0, so the tempo in the first slows the notes of both
  // others. The third wins with two notes against one.
  const Bytes bytes = file({header(1, 3, 480), conductor, oneNote, twoNotes});
  const MidiGuide busiest = read(bytes);
  ASSERT_TRUE(busiest.error.empty()) << busiest.error;
  EXPECT_EQ(busiest.track, 3U);
  EXPECT_EQ(busiest.tracks, 3U);
  ASSERT_EQ(busiest.notes.size(), 2U);
  EXPECT_EQ(busiest.notes[1], (GuideNote{.onset = 1.0, .offset = 2.0, .midi = 69}));
  // Choosing a track limits the notes but not the tempo map: 48 still lasts 1 s, not the default
  // 0.5.
  const MidiGuide chosen = read(bytes, 2);
  ASSERT_EQ(chosen.notes.size(), 1U);
  EXPECT_EQ(chosen.notes[0], (GuideNote{.onset = 0.0, .offset = 1.0, .midi = 48}));
}

// In the division, 0xE7 as a signed byte is -25, the frame rate, and 0x28 is 40. 0x81 0x7A is 250
// ticks and 0x87 0x68 is 1000. The single note-off ends the second C4 only, since the first was
// already cut at 0.25 s when its pitch began again.
TEST(MidiReader, OverlapsOfOnePitchEndTheSoundingNoteAndHangingNotesEndWithTheirTrack) {
  // SMPTE division: 25 frames of 40 ticks, 1000 ticks per second.
  const Bytes bytes = file(
      {header(0, 1, 0xE728), track({0x00, 0x90, 60,   100,             // C4 at 0
                                    0x81, 0x7A, 60,   100,             // C4 again at 0.25 s
                                    0x81, 0x7A, 0x80, 60,   0,         // one off at 0.5 s
                                    0x00, 0x90, 72,   100,             // C5 never ended...
                                    0x87, 0x68, 0xFF, 0x01, 0x00})});  // ...until the track ends at 1.5 s
  const MidiGuide guide = read(bytes);
  ASSERT_TRUE(guide.error.empty()) << guide.error;
  ASSERT_EQ(guide.notes.size(), 3U);
  EXPECT_EQ(guide.notes[0], (GuideNote{.onset = 0.0, .offset = 0.25, .midi = 60}));
  EXPECT_EQ(guide.notes[1], (GuideNote{.onset = 0.25, .offset = 0.5, .midi = 60}));
  EXPECT_EQ(guide.notes[2], (GuideNote{.onset = 0.5, .offset = 1.5, .midi = 72}));
}

TEST(MidiReader, ReadsWhatTheMidiExportWrites) {
  const std::vector<NoteSegment> notes = {
      {.startTime = 0.5, .endTime = 1.0, .pitchMidi = 57, .duration = 0.5},
      {.startTime = 1.25, .endTime = 2.0, .pitchMidi = 64, .duration = 0.75}};
  const std::vector<std::uint8_t> bytes = buildMidiFile(notes);
  const MidiGuide guide = read(bytes);
  ASSERT_TRUE(guide.error.empty()) << guide.error;
  ASSERT_EQ(guide.notes.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    // The file holds whole ticks, so an edge may move by up to one tick on the way through.
    EXPECT_NEAR(guide.notes[i].onset, notes[i].startTime, 1.0 / kMidiTicksPerSecond);
    EXPECT_NEAR(guide.notes[i].offset, notes[i].endTime, 1.0 / kMidiTicksPerSecond);
    EXPECT_EQ(guide.notes[i].midi, notes[i].pitchMidi);
  }
}

// Tempo and time-signature meta events from any track become the guide's meters, each in
// force from its moment in seconds; a signature no music has is ignored.
TEST(MidiReader, TempoAndTimeSignatureEventsBecomeTheMeters) {
  const Bytes aNote = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0};  // one quarter
  // The unit is stored as a power of two: the 2 after the 3 means 2^2 = 4.
  const Bytes threeFour = {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};       // 3/4
  const Bytes tempo100 = {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0};   // 600000 us per quarter
  const auto join = [](std::initializer_list<Bytes> parts) { return file(parts); };
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<GuideMeter> meters;
  };
  // Defaults fill what no event has set: a lone tempo gets 4/4, a lone signature 0.5 s per
  // quarter. Events at one moment merge into a single meter. 0x8F 0x00 is 15 * 128 = 1920 ticks,
  // four quarters at 1 s, so 6/8 starts at 4.0 s. Ignored signatures leave no entry, not even a
  // default one, so the list stays empty.
  const Case cases[] = {
      {"none", file({header(0, 1, 480), track(aNote)}), {}},
      {"tempo only", file({header(0, 1, 480), track(join({tempo100, aNote}))}), {{0, 0.6, 4, 4}}},
      {"3/4 only", file({header(0, 1, 480), track(join({threeFour, aNote}))}), {{0, 0.5, 3, 4}}},
      {"3/4 at 100 per minute",
       file({header(0, 1, 480), track(join({threeFour, tempo100, aNote}))}),
       {{0, 0.6, 3, 4}}},
      {"conductor track: 6/8 after four quarters at 1 s each",
       file({header(1, 2, 480),
             track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x8F, 0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8}),
             track(aNote)}),
       {{0, 1.0, 4, 4}, {4.0, 1.0, 6, 8}}},
      {"a tempo change mid-bar keeps the signature",
       file({header(0, 1, 480), track(join({threeFour, aNote, {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}}))}),
       {{0, 0.5, 3, 4}, {0.5, 1.0, 3, 4}}},
      {"0 beats per bar and a 1/256 beat are ignored",
       file({header(0, 1, 480),
             track(join(
                 {{0x00, 0xFF, 0x58, 0x04, 0, 2, 24, 8}, {0x00, 0xFF, 0x58, 0x04, 5, 8, 24, 8}, aNote}))}),
       {}},
  };
  for (const Case& c : cases) {
    const MidiGuide guide = read(c.bytes);
    ASSERT_TRUE(guide.error.empty()) << c.what << ": " << guide.error;
    EXPECT_EQ(guide.notes.size(), 1U) << c.what;
    // Must stop the test on a mismatch, because the loop below indexes both lists by the expected
    // count.
    ASSERT_EQ(guide.meters.size(), c.meters.size()) << c.what;
    for (std::size_t i = 0; i < c.meters.size(); ++i) {
      EXPECT_NEAR(guide.meters[i].at, c.meters[i].at, 1e-9) << c.what << " #" << i;
      EXPECT_NEAR(guide.meters[i].quarterSeconds, c.meters[i].quarterSeconds, 1e-9) << c.what << " #" << i;
      EXPECT_EQ(guide.meters[i].beatsPerBar, c.meters[i].beatsPerBar) << c.what << " #" << i;
      EXPECT_EQ(guide.meters[i].beatUnit, c.meters[i].beatUnit) << c.what << " #" << i;
    }
  }
}

// A failure must leave nothing half read: no notes, no meters, and track 0, which is no real
// number because tracks count from 1.
TEST(MidiReader, DamagedOrUnsuitableFilesGiveAClearErrorAndNoNotes) {
  const Bytes aNote = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<std::size_t> track;
    std::string error;
  };
  // Messages are compared whole, so rewording one means changing it here. The short header
  // promises 6 bytes and gives 2. The cut event is built without an end event, whose leading 0
  // would otherwise pass for the missing velocity. Asking for silent track 1 is an error although
  // track 2 has a note: an explicit choice does not fall back to another track.
  const Case cases[] = {
      {"empty", {}, {}, "not a Standard MIDI File"},
      {"a WAV file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, {}, "not a Standard MIDI File"},
      {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0}, {}, "the MIDI file is truncated"},
      {"format 2",
       file({header(2, 1, 480), track(aNote)}),
       {},
       "MIDI format 2 is not supported (only 0 and 1)"},
      {"division 0", file({header(0, 1, 0), track(aNote)}), {}, "the MIDI file has no valid time division"},
      {"no tracks", header(0, 1, 480), {}, "the MIDI file has no tracks"},
      {"track chunk longer than the file",
       [&] {
         // Drops the last 3 bytes but leaves the chunk's stated length, which then reaches past
         // the end of the data.
         Bytes b = file({header(0, 1, 480), track(aNote)});
         b.resize(b.size() - 3);
         return b;
       }(),
       {},
       "the MIDI file is truncated"},
      {"track without its end",
       file({header(0, 1, 480), track(aNote, false)}),
       {},
       "the MIDI file is damaged: a track has no end-of-track event"},
      {"data before any status",
       file({header(0, 1, 480), track({0x00, 60, 100})}),
       {},
       "the MIDI file is damaged: a track has data without a status byte"},
      {"event cut inside the track",
       file({header(0, 1, 480), track({0x00, 0x90, 60}, false)}),
       {},
       "the MIDI file is damaged: a track ends inside an event"},
      {"status byte inside an event",
       file({header(0, 1, 480), track({0x00, 0x90, 60, 0x90, 60, 100})}),
       {},
       "the MIDI file is damaged: a track has a status byte where data was expected"},
      {"tempo of zero",
       file({header(0, 1, 480), track({0x00, 0xFF, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100, 0x60, 60, 0})}),
       {},
       "the MIDI file has an impossible tempo (0 µs per quarter note)"},
      {"no notes", file({header(0, 1, 480), track({0x00, 0xC0, 5})}), {}, "the MIDI file has no notes"},
      {"no such track", file({header(0, 1, 480), track(aNote)}), 2,
       "the MIDI file has no track 2 (it has 1)"},
      {"chosen track silent", file({header(1, 2, 480), track({}), track(aNote)}), 1,
       "track 1 of the MIDI file has no notes"},
  };
  for (const Case& c : cases) {
    const MidiGuide guide = read(c.bytes, c.track);
    EXPECT_EQ(guide.error, c.error) << c.what;
    EXPECT_TRUE(guide.notes.empty()) << c.what;
    EXPECT_TRUE(guide.meters.empty()) << c.what;
    EXPECT_EQ(guide.track, 0U) << c.what;
  }
}

}  // namespace
}  // namespace larkline
