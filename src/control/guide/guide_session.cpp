/*
 * Reads a guide melody from disk and keeps the loaded guide with its transpose and loop.
 * readGuideFile picks the MIDI or the audio path by the file's first bytes, not by its extension,
 * and touches no session state, so it can run on a worker thread. Both ways of opening pass a
 * successful result to adopt, which resets the arrangement and stores the path. A shared counter
 * of opens and removes lets a slow background read notice that something newer came first. The
 * const queries combine the cells into notes to play and a count-in.
 */
#include "control/guide/guide_session.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

#include "control/log/log.h"
#include "core/guide/midi_reader.h"

namespace larkline {

namespace {

constexpr std::string_view kGuideKey = "lrk.guide";
// 16 << 20 is 16,777,216 bytes. Only MIDI files are held to it, since audio files take their
// branch before the check.
constexpr std::uintmax_t kLargestGuideBytes = 16U << 20U;

bool isMidi(std::span<const std::byte> bytes) {
  constexpr std::string_view kMagic = "MThd";
  if (bytes.size() < kMagic.size()) return false;
  for (std::size_t i = 0; i < kMagic.size(); ++i) {
    if (bytes[i] != static_cast<std::byte>(kMagic[i])) return false;
  }
  return true;
}

// Consumes up to four bytes, so a caller that goes on reading must rewind. A stream that failed to
// open, or a file shorter than four bytes, yields a short count and so counts as not MIDI.
bool startsLikeMidi(std::istream& in) {
  std::array<std::byte, 4> head{};
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  return isMidi(std::span(head.data(), static_cast<std::size_t>(in.gcount())));
}

}  // namespace

GuideFileResult readGuideFile(const std::string& path, const AudioGuideReader& readAudio) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  if (error || !fs::is_regular_file(absolute, error)) return {nullptr, "cannot open " + path};
  const std::uintmax_t size = fs::file_size(absolute, error);
  if (error) return {nullptr, "cannot open " + path};
  std::ifstream in(absolute, std::ios::binary);
  if (!in) return {nullptr, "cannot open " + path};
  auto guide = std::make_shared<LoadedGuide>();
  // Absolute, so that the remembered path still works when the next start has another working
  // directory: "a/../line.mid" opened from /home/u becomes /home/u/line.mid.
  guide->path = absolute.lexically_normal().string();
  guide->name = absolute.filename().string();
  if (!startsLikeMidi(in)) {
    if (!readAudio) return {nullptr, "not a MIDI file"};
    AudioGuide audio = readAudio(guide->path);
    if (!audio.error.empty()) return {nullptr, std::move(audio.error)};
    guide->notes = std::move(audio.notes);
    guide->audio = std::move(audio.samples);
    guide->audioRate = audio.sampleRate;
    return {std::move(guide), {}};
  }
  if (size > kLargestGuideBytes) return {nullptr, "the file is too large for a guide"};
  in.clear();
  // Back over the four bytes the check consumed, because the MIDI reader needs the header too.
  in.seekg(0);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The size was taken earlier; a file that shrank since then gives fewer bytes and is refused
  // rather than parsed with a tail of zeros.
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return {nullptr, "cannot read " + path};
  MidiGuide midi = readMidiGuide(bytes);
  if (!midi.error.empty()) return {nullptr, midi.error};
  if (midi.notes.empty()) return {nullptr, "the file has no notes"};
  guide->notes = std::move(midi.notes);
  guide->meters = std::move(midi.meters);
  guide->track = midi.track;
  guide->tracks = midi.tracks;
  return {std::move(guide), {}};
}

GuideSession::GuideSession(KeyValueStore& store, AudioGuideReader readAudio)
    : store_(store), readAudio_(std::move(readAudio)) {
  std::optional<std::string> remembered;
  try {
    remembered = store_.getItem(kGuideKey);
  } catch (const std::exception& error) {
    logWarning("guide setting unreadable", error.what());
  }
  if (!remembered || remembered->empty()) return;
  std::ifstream head(*remembered, std::ios::binary);
  // A missing file also fails this check, so with a reader it takes the background route and is
  // forgotten there once refused.
  if (readAudio_ && !startsLikeMidi(head)) {
    // Analysing a recording takes seconds: the window must not wait for it at start.
    reloadInBackground(*remembered);
    return;
  }
  GuideFileResult result = readGuideFile(*remembered, readAudio_);
  if (result.guide) {
    // Set directly rather than through adopt: transpose and loop still have their initial values
    // and the path is already stored.
    guide_.set(std::move(result.guide));
  } else {
    // Gone or changed since: forget it rather than fail at every start.
    logWarning("remembered guide dropped", result.error);
    remember({});
  }
}

// Forgets the path only on Refused. After Replaced, the stored path may already belong to the
// newer open, and clearing it would lose that guide.
QCoro::Task<> GuideSession::reloadInBackground(std::string path) {
  const auto life = life_.watch();
  auto opening = openInBackground(std::move(path));
  const GuideOpening opened = co_await std::move(opening);
  if (!life.alive() || opened.outcome != GuideOpening::Outcome::Refused) co_return;
  logWarning("remembered guide dropped", opened.error);
  remember({});
}

std::optional<std::string> GuideSession::open(const std::string& path) {
  // Counted before reading, so a background read under way is dropped even if this open then
  // fails. That read will not clear its file name, hence the reset here.
  ++opens_;
  reading_.set({});
  GuideFileResult result = readGuideFile(path, readAudio_);
  if (!result.guide) return result.error;
  adopt(std::move(result.guide));
  return std::nullopt;
}

QCoro::Task<GuideOpening> GuideSession::openInBackground(std::string path) {
  // The ticket for this read. If it is 4 and a remove raises opens_ to 5 meanwhile, the comparison
  // after the wait fails and the result is dropped.
  const unsigned opening = ++opens_;
  const auto life = life_.watch();
  reading_.set(std::filesystem::path(path).filename().string());
  // The worker touches nothing of the session: it gets the path and its own reader. Named, not
  // a temporary in the co_await: GCC 12 may destroy such temporaries twice.
  auto work = [path, readAudio = readAudio_] { return readGuideFile(path, readAudio); };
  QFuture<GuideFileResult> reading = QtConcurrent::run(std::move(work));
  GuideFileResult result = co_await reading;
  // Life is tested first because opens_ is a member and must not be read once the session is gone.
  // A replaced read also leaves reading_ alone, as it may name a newer file by now.
  if (!life.alive() || opening != opens_) co_return GuideOpening{.outcome = GuideOpening::Outcome::Replaced};
  reading_.set({});
  if (!result.guide) co_return GuideOpening{.outcome = GuideOpening::Outcome::Refused, .error = result.error};
  adopt(std::move(result.guide));
  co_return GuideOpening{.outcome = GuideOpening::Outcome::Loaded};
}

void GuideSession::adopt(std::shared_ptr<const LoadedGuide> guide) {
  // Copied now, because the pointer is moved into the cell before the path is stored.
  const std::string absolute = guide->path;
  // The old loop and transpose belonged to the old melody.
  transpose_.set(0);
  loopOn_.set(false);
  loop_.set(std::nullopt);
  guide_.set(std::move(guide));
  remember(absolute);
}

void GuideSession::remove() {
  ++opens_;
  reading_.set({});
  guide_.set(nullptr);
  transpose_.set(0);
  loopOn_.set(false);
  loop_.set(std::nullopt);
  remember({});
}

bool GuideSession::setTranspose(int semitones) {
  if (semitones < -kMaxGuideTranspose || semitones > kMaxGuideTranspose) return false;
  transpose_.set(semitones);
  return true;
}

// Replaces the range only after it passes the check, so a refusal keeps the previous loop.
std::optional<std::string> GuideSession::setLoop(const GuideRange& range) {
  const auto loaded = guide_.peek();
  if (!loaded) return std::string("no guide is loaded");
  if (auto refusal = loopRangeRefusal(range, guideSeconds(loaded->notes))) return refusal;
  loop_.set(range);
  return std::nullopt;
}

// Switching on without a range leaves the loop off, so loopOn_ is true only while loop_ holds a
// range.
void GuideSession::setLoopOn(bool on) { loopOn_.set(on && loop_.peek().has_value()); }

GuideArrangement GuideSession::arrangement() const {
  return {.transpose = transpose_.get(), .loop = loopOn_.get() ? loop_.get() : std::nullopt};
}

std::vector<GuideNote> GuideSession::arranged(double untilSeconds) const {
  const auto loaded = guide_.get();
  if (!loaded) return {};
  return arrangeGuide(loaded->notes, arrangement(), untilSeconds);
}

// With a loop of 4 to 12 seconds switched on, the bar is taken from the meter at 4; with it off,
// from the meter at 0.
CountIn GuideSession::countIn() const {
  const auto loaded = guide_.get();
  if (!loaded) return kDefaultCountIn;
  const GuideArrangement playing = arrangement();
  // Playing starts where arrangeGuide starts the guide: the loop's start when it is used.
  const bool looped = playing.loop && !loopRangeRefusal(*playing.loop, guideSeconds(loaded->notes));
  return countInAt(loaded->meters, looped ? playing.loop->start : 0);
}

void GuideSession::remember(const std::string& path) {
  try {
    // A failed write is logged and swallowed, so opening or removing a guide does not fail because
    // of the store.
    store_.setItem(kGuideKey, path);
  } catch (const std::exception& error) {
    // The guide still works; only the next start will not find it.
    logWarning("guide setting not written", error.what());
  }
}

}  // namespace larkline
