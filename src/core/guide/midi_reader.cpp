/*
 * Parses a MIDI file in two stages: bytes become per-track lists of events stamped with absolute
 * ticks, then those lists become notes and meters in seconds. readMidiGuide checks the header, has
 * readTrack decode each track chunk, and gathers the tempos of all tracks before it builds the
 * TempoMap, because a tempo change in one track moves the notes of the others. notesOf and
 * metersOf both take their times from that map. The first error text ends the whole read.
 */
#include "core/guide/midi_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace larkline {

namespace {

// Tempos outside these bounds are corrupt files rather than music: 1 ms to 60 s per quarter.
constexpr std::uint32_t kMinTempo = 1000;
constexpr std::uint32_t kMaxTempo = 60'000'000;
constexpr std::uint32_t kDefaultTempo = 500'000;  // 120 quarters per minute

// One decoded event at its absolute tick. Only the fields that belong to its kind are set; the
// others keep their zeros.
struct TrackEvent {
  std::uint64_t tick = 0;
  enum class Kind { NoteOn, NoteOff, Tempo, Meter, End } kind = Kind::NoteOn;
  int channel = 0;
  int key = 0;
  std::uint32_t tempo = 0;
  int beatsPerBar = 0;  // a time signature: beats per bar and the beat's note value
  int beatUnit = 0;
};

// The largest time-signature denominator exponent read (a 64th note); beyond it the event
// is ignored.
constexpr int kMostBeatUnitPower = 6;

// A cursor over bytes it does not own. The position must not pass the end, or the unsigned
// subtraction in left() would wrap to a huge count.
class Reader {
 public:
  explicit Reader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool atEnd() const { return at_ >= bytes_.size(); }
  std::size_t left() const { return bytes_.size() - at_; }
  std::optional<std::uint8_t> byte() {
    if (atEnd()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::optional<std::uint8_t> peek() const {
    if (atEnd()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_]);
  }
  // Consumes nothing when too few bytes are left. The result holds 32 bits, so count may be at
  // most 4; the bytes 01 E0 read as 1 * 256 + 224 = 480.
  std::optional<std::uint32_t> bigEndian(int count) {
    if (left() < static_cast<std::size_t>(count)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes_[at_++]);
    return value;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  std::optional<std::uint32_t> quantity() {
    std::uint32_t value = 0;
    // The high bit of a byte says that another follows. 81 48 gives 1, then 1 * 128 + 72 = 200. A
    // fourth byte with the high bit still set is refused.
    for (int i = 0; i < 4; ++i) {
      const auto b = byte();
      if (!b) return std::nullopt;
      value = (value << 7) | (*b & 0x7FU);
      if ((*b & 0x80U) == 0) return value;
    }
    return std::nullopt;
  }
  bool skip(std::size_t count) {
    if (left() < count) return false;
    at_ += count;
    return true;
  }
  // Does no bounds check of its own: the caller must have compared count with left() first.
  std::span<const std::byte> take(std::size_t count) {
    const auto out = bytes_.subspan(at_, count);
    at_ += count;
    return out;
  }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

// The events of one track chunk that matter here; an error text on a malformed track.
std::string readTrack(std::span<const std::byte> chunk, std::vector<TrackEvent>& events) {
  Reader in(chunk);
  std::uint64_t tick = 0;
  std::uint8_t status = 0;
  while (!in.atEnd()) {
    const auto delta = in.quantity();
    if (!delta) return "a track ends inside an event";
    // Deltas count from the previous event of any kind, so they are added up even for events that
    // are then skipped; otherwise later notes would come too early.
    tick += *delta;
    const auto first = in.peek();
    if (!first) return "a track ends inside an event";
    // A byte below 0x80 is running status: it is already the first data byte of another message
    // with the last status. That is why it was only peeked at; the data loop below reads it.
    if (*first >= 0x80) {
      in.byte();
      if (*first < 0xF0) status = *first;  // system messages cancel nothing but are not kept
      if (*first == 0xFF) {
        const auto type = in.byte();
        const auto length = in.quantity();
        // This check is what allows the unchecked take() and the plain dereferences of the tempo
        // and signature bytes below.
        if (!type || !length || in.left() < *length) return "a track ends inside an event";
        if (*type == 0x2F) {
          events.push_back({.tick = tick, .kind = TrackEvent::Kind::End});
          return {};
        }
        if (*type == 0x51 && *length == 3) {
          Reader tempo(in.take(3));
          events.push_back({.tick = tick, .kind = TrackEvent::Kind::Tempo, .tempo = *tempo.bigEndian(3)});
        } else if (*type == 0x58 && *length >= 2) {
          // Takes the whole payload, though only two bytes are used, so that the cursor lands on
          // the next event. The second byte is a power of two: 6 and 3 mean 6/8, as 1 << 3 is 8.
          Reader signature(in.take(*length));
          const int beats = *signature.byte();
          const int power = *signature.byte();
          // A signature no music has (0 beats, a 1/128 beat or finer) says nothing usable: the
          // notes are still good, so the previous meter stays.
          if (beats > 0 && power <= kMostBeatUnitPower) {
            events.push_back({.tick = tick,
                              .kind = TrackEvent::Kind::Meter,
                              .beatsPerBar = beats,
                              .beatUnit = 1 << power});
          }
        } else {
          in.skip(*length);
        }
        // Strictly a meta event cancels running status; writers that rely on it anyway are
        // common enough that keeping it reads their files as they sound.
        continue;
      }
      if (*first == 0xF0 || *first == 0xF7) {
        const auto length = in.quantity();
        if (!length || !in.skip(*length)) return "a track ends inside an event";
        continue;
      }
      if (*first >= 0xF0) return "a track holds an unknown system message";
    } else if (status == 0) {
      return "a track has data without a status byte";
    }
    const int kind = status >> 4;
    const int channel = status & 0x0F;
    // Program change (0xC) and channel pressure (0xD) carry one data byte, the other channel
    // messages two. A wrong count here would put every later event out of step.
    const int dataBytes = (kind == 0xC || kind == 0xD) ? 1 : 2;
    std::array<std::uint8_t, 2> data{};
    for (int i = 0; i < dataBytes; ++i) {
      const auto b = in.byte();
      if (!b) return "a track ends inside an event";
      if (*b >= 0x80) return "a track has a status byte where data was expected";
      data[static_cast<std::size_t>(i)] = *b;
    }
    // Key and velocity are data[0] and data[1]. Other channel messages have been read past by now
    // and leave no event.
    if (kind == 0x9 && data[1] > 0) {
      events.push_back({.tick = tick, .kind = TrackEvent::Kind::NoteOn, .channel = channel, .key = data[0]});
    } else if (kind == 0x8 || kind == 0x9) {
      events.push_back({.tick = tick, .kind = TrackEvent::Kind::NoteOff, .channel = channel, .key = data[0]});
    }
  }
  // Reached when the bytes run out before an end event, which includes an empty chunk.
  return "a track has no end-of-track event";
}

// Converts ticks to seconds through the tempo map.
class TempoMap {
 public:
  TempoMap(std::map<std::uint64_t, std::uint32_t> tempos, double ticksPerQuarter, double smpteTicksPerSecond)
      : tempos_(std::move(tempos)),
        ticksPerQuarter_(ticksPerQuarter),
        smpteTicksPerSecond_(smpteTicksPerSecond) {}

  // Adds up the stretches between tempo changes, each at the tempo in force. With 480 ticks per
  // quarter and a change from 500000 to 250000 at tick 960, tick 1440 is 1.0 + 0.25 = 1.25 s.
  // SMPTE ticks have a fixed length, so the tempos are not consulted.
  double seconds(std::uint64_t tick) const {
    if (smpteTicksPerSecond_ > 0) return static_cast<double>(tick) / smpteTicksPerSecond_;
    double total = 0;
    std::uint64_t from = 0;
    std::uint32_t tempo = kDefaultTempo;
    for (const auto& [at, next] : tempos_) {
      // A change at the tick itself has no effect on the time before it. Stopping here also keeps
      // tick - from from wrapping below zero.
      if (at >= tick) break;
      total += static_cast<double>(at - from) * tempo / 1e6 / ticksPerQuarter_;
      from = at;
      tempo = next;
    }
    return total + static_cast<double>(tick - from) * tempo / 1e6 / ticksPerQuarter_;
  }

 private:
  std::map<std::uint64_t, std::uint32_t> tempos_;
  double ticksPerQuarter_;
  double smpteTicksPerSecond_;
};

// The tempo and time signature from each change on, in the order they take effect.
std::vector<GuideMeter> metersOf(const std::vector<std::vector<TrackEvent>>& tracks, const TempoMap& time) {
  std::map<std::uint64_t, std::uint32_t> tempos;
  std::map<std::uint64_t, std::pair<int, int>> signatures;
  for (const auto& events : tracks) {
    for (const TrackEvent& e : events) {
      // When two events set the same tick, the later one in file order wins, as in the map
      // readMidiGuide builds for timing.
      if (e.kind == TrackEvent::Kind::Tempo) tempos[e.tick] = e.tempo;
      if (e.kind == TrackEvent::Kind::Meter) signatures[e.tick] = {e.beatsPerBar, e.beatUnit};
    }
  }
  // Merging the ticks in a set gives one meter, not two, where tempo and signature change
  // together.
  std::set<std::uint64_t> changes;
  for (const auto& [tick, tempo] : tempos) changes.insert(tick);
  for (const auto& [tick, signature] : signatures) changes.insert(tick);
  std::vector<GuideMeter> meters;
  // Carries over from change to change, so a tempo change alone keeps the signature in force. A
  // file without changes yields no meters at all.
  GuideMeter current;
  for (const std::uint64_t tick : changes) {
    if (const auto it = tempos.find(tick); it != tempos.end()) current.quarterSeconds = it->second / 1e6;
    if (const auto it = signatures.find(tick); it != signatures.end()) {
      current.beatsPerBar = it->second.first;
      current.beatUnit = it->second.second;
    }
    current.at = time.seconds(tick);
    meters.push_back(current);
  }
  return meters;
}

// Pairs note-ons with the events that end them. At most one note sounds per channel and key, so
// the same key on two channels gives two separate notes.
std::vector<GuideNote> notesOf(const std::vector<TrackEvent>& events, const TempoMap& time) {
  std::vector<GuideNote> notes;
  std::map<std::pair<int, int>, std::uint64_t> sounding;  // (channel, key) -> note-on tick
  std::uint64_t last = 0;
  // Closes a sounding note. A note-off with nothing sounding is ignored, and a note of no length
  // is dropped.
  const auto end = [&](std::pair<int, int> which, std::uint64_t tick) {
    const auto it = sounding.find(which);
    if (it == sounding.end()) return;
    const double onset = time.seconds(it->second);
    const double offset = time.seconds(tick);
    if (offset > onset) notes.push_back({.onset = onset, .offset = offset, .midi = which.second});
    sounding.erase(it);
  };
  for (const TrackEvent& e : events) {
    // Follows every event, the end-of-track event included, so notes still sounding are held to
    // the track's end rather than to its last note event.
    last = std::max(last, e.tick);
    if (e.kind == TrackEvent::Kind::NoteOn) {
      end({e.channel, e.key}, e.tick);
      sounding[{e.channel, e.key}] = e.tick;
    } else if (e.kind == TrackEvent::Kind::NoteOff) {
      end({e.channel, e.key}, e.tick);
    }
  }
  while (!sounding.empty()) end(sounding.begin()->first, last);
  // Notes were added in the order they ended, so a long note stands after shorter ones that began
  // later.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const GuideNote& a, const GuideNote& b) { return a.onset < b.onset; });
  return notes;
}

}  // namespace

MidiGuide readMidiGuide(std::span<const std::byte> file, std::optional<std::size_t> track) {
  MidiGuide out;
  Reader in(file);
  const auto magic = in.bigEndian(4);
  const auto headerLength = in.bigEndian(4);
  // The length must be at least 6 for the three fields read next; a smaller one would also make
  // *headerLength - 6 wrap.
  if (!magic || *magic != 0x4D546864 || !headerLength || *headerLength < 6) {
    out.error = "not a Standard MIDI File";
    return out;
  }
  const auto format = in.bigEndian(2);
  const auto declaredTracks = in.bigEndian(2);
  const auto division = in.bigEndian(2);
  if (!format || !declaredTracks || !division || !in.skip(*headerLength - 6)) {
    out.error = "the MIDI file is truncated";
    return out;
  }
  if (*format > 1) {
    out.error = "MIDI format " + std::to_string(*format) + " is not supported (only 0 and 1)";
    return out;
  }
  double ticksPerQuarter = 0;
  double smpteTicksPerSecond = 0;
  // The top bit marks SMPTE time: the high byte is the negated frame rate, the low byte the ticks
  // per frame. 0xE728 is -25 and 40, so 25 * 40 = 1000 ticks per second.
  if ((*division & 0x8000U) != 0) {
    const int framesPerSecond = -static_cast<std::int8_t>(*division >> 8);
    const int ticksPerFrame = static_cast<int>(*division & 0xFFU);
    // 29 means 29.97 drop-frame.
    smpteTicksPerSecond = (framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame;
    if (!(smpteTicksPerSecond > 0)) {
      out.error = "the MIDI file has no valid time division";
      return out;
    }
  } else {
    ticksPerQuarter = *division;
    if (ticksPerQuarter == 0) {
      out.error = "the MIDI file has no valid time division";
      return out;
    }
  }

  std::vector<std::vector<TrackEvent>> tracks;
  // A file with fewer track chunks than declared is accepted as it is, and chunks after the
  // declared number are left unread.
  while (!in.atEnd() && tracks.size() < *declaredTracks) {
    const auto type = in.bigEndian(4);
    const auto length = in.bigEndian(4);
    if (!type || !length || in.left() < *length) {
      out.error = "the MIDI file is truncated";
      return out;
    }
    // Taken before the type is looked at, so that an unknown chunk is stepped over too.
    const auto chunk = in.take(*length);
    if (*type != 0x4D54726B) continue;  // unknown chunks are skipped, as the format asks
    tracks.emplace_back();
    if (std::string error = readTrack(chunk, tracks.back()); !error.empty()) {
      out.error = "the MIDI file is damaged: " + error;
      return out;
    }
  }
  out.tracks = tracks.size();
  if (tracks.empty()) {
    out.error = "the MIDI file has no tracks";
    return out;
  }

  // Every tempo is checked here before either the time map or metersOf uses it.
  std::map<std::uint64_t, std::uint32_t> tempos;
  for (const auto& events : tracks) {
    for (const TrackEvent& e : events) {
      if (e.kind != TrackEvent::Kind::Tempo) continue;
      if (e.tempo < kMinTempo || e.tempo > kMaxTempo) {
        out.error =
            "the MIDI file has an impossible tempo (" + std::to_string(e.tempo) + " µs per quarter note)";
        return out;
      }
      tempos[e.tick] = e.tempo;
    }
  }
  const TempoMap time(std::move(tempos), ticksPerQuarter, smpteTicksPerSecond);
  out.meters = metersOf(tracks, time);

  if (track) {
    if (*track < 1 || *track > tracks.size()) {
      out.error = "the MIDI file has no track " + std::to_string(*track) + " (it has " +
                  std::to_string(tracks.size()) + ")";
      return out;
    }
    out.notes = notesOf(tracks[*track - 1], time);
    out.track = *track;
  } else {
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      std::vector<GuideNote> notes = notesOf(tracks[i], time);
      // Strictly more, so the earlier of two equal tracks is kept and a track without notes is
      // never chosen.
      if (notes.size() > out.notes.size()) {
        out.notes = std::move(notes);
        out.track = i + 1;
      }
    }
  }
  // The track count stays set, so a caller can still tell how many tracks were looked through.
  if (out.notes.empty()) {
    out.error = track ? "track " + std::to_string(*track) + " of the MIDI file has no notes"
                      : "the MIDI file has no notes";
    out.track = 0;
    out.meters.clear();
  }
  return out;
}

}  // namespace larkline
