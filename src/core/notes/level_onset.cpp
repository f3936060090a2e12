#include "core/notes/level_onset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace larkline {

namespace {

constexpr double kSilenceDb = 15.0;

}  // namespace

std::ptrdiff_t signalLength(const NoteSignal& signal) {
  if (!signal.samples.empty()) return static_cast<std::ptrdiff_t>(signal.samples.size());
  return static_cast<std::ptrdiff_t>(signal.blockMeanSquares.size() * signal.blockLength);
}

double signalMeanSquare(const NoteSignal& signal, std::ptrdiff_t first, std::ptrdiff_t count) {
  const std::ptrdiff_t size = signalLength(signal);
  const std::ptrdiff_t begin = std::clamp<std::ptrdiff_t>(first, 0, size);
  const std::ptrdiff_t end = std::clamp<std::ptrdiff_t>(first + count, 0, size);
  if (end <= begin) return 0.0;
  double sum = 0;
  if (!signal.samples.empty()) {
    for (std::ptrdiff_t i = begin; i < end; ++i) {
      const double s = signal.samples[static_cast<std::size_t>(i)];
      sum += s * s;
    }
    return sum / static_cast<double>(end - begin);
  }
  const auto block = static_cast<std::ptrdiff_t>(signal.blockLength);
  for (std::ptrdiff_t b = begin / block; b * block < end; ++b) {
    const std::ptrdiff_t inside = std::min(end, (b + 1) * block) - std::max(begin, b * block);
    sum += static_cast<double>(signal.blockMeanSquares[static_cast<std::size_t>(b)]) *
           static_cast<double>(inside);
  }
  return sum / static_cast<double>(end - begin);
}

std::optional<double> levelOnset(std::span<const float> signal, double signalStartTime, double sampleRate,
                                 double from, double to, double riseDb) {
  return levelOnset(NoteSignal{.samples = signal, .startTime = signalStartTime, .sampleRate = sampleRate},
                    from, to, riseDb);
}

std::optional<double> levelOnset(const NoteSignal& input, double from, double to, double riseDb) {
  const double sampleRate = input.sampleRate;
  const double signalStartTime = input.startTime;
  const std::ptrdiff_t length = signalLength(input);
  if (length == 0 || !(sampleRate > 0) || !(to > from)) return std::nullopt;
  const auto toSample = [&](double t) {
    return static_cast<std::ptrdiff_t>(std::floor((t - signalStartTime) * sampleRate));
  };
  const auto block = static_cast<std::ptrdiff_t>(std::lround(0.004 * sampleRate));
  const std::ptrdiff_t end = toSample(to);
  if (end <= 0 || end >= length) return std::nullopt;
  const auto noteSpan = static_cast<std::ptrdiff_t>(std::lround(0.032 * sampleRate));
  const double note = signalMeanSquare(input, end, noteSpan);
  if (!(note > 0)) return std::nullopt;
  // The quietest block before the first voiced frame; the note's sound starts where the level
  // has risen halfway (in dB) from it to the note's, or to 15 dB under the note after silence.
  std::vector<double> levels;
  const std::ptrdiff_t first = std::max<std::ptrdiff_t>(toSample(from), 0);
  for (std::ptrdiff_t start = first; start < end + noteSpan; start += block) {
    levels.push_back(signalMeanSquare(input, start, block));
  }
  if (levels.empty()) return std::nullopt;
  const auto searchBlocks = static_cast<std::size_t>(std::max<std::ptrdiff_t>((end - first) / block, 1));
  const auto quietest = std::min_element(
      levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(std::min(searchBlocks, levels.size())));
  const double floor = *quietest;
  if (note < floor * std::pow(10.0, riseDb / 10.0)) return std::nullopt;
  const double threshold = std::max(note * std::pow(10.0, -kSilenceDb / 10.0), std::sqrt(floor * note));
  for (auto it = quietest; it != levels.end(); ++it) {
    if (*it >= threshold) {
      return signalStartTime + static_cast<double>(first + (it - levels.begin()) * block) / sampleRate;
    }
  }
  return std::nullopt;
}

namespace {

constexpr double kBreakSeconds = 0.04;
constexpr double kAheadSeconds = 0.064;  // how far ahead of its sound a frame may be voiced
constexpr double kBelowNoteDb = 30.0;

// Where the sound begins when `time` still lies in silence: the first 4 ms block within
// kAheadSeconds after it that comes within kBelowNoteDb of the level of the 32 ms after that
// span, when the 8 ms around `time` lie further below than that.
std::optional<double> soundBeginsAfter(const NoteSignal& signal, double time) {
  const auto sample = [&](double t) {
    return static_cast<std::ptrdiff_t>(std::floor((t - signal.startTime) * signal.sampleRate));
  };
  const auto samples = [&](double seconds) {
    return static_cast<std::ptrdiff_t>(std::lround(seconds * signal.sampleRate));
  };
  const double note = signalMeanSquare(signal, sample(time + kAheadSeconds), samples(0.032));
  if (!(note > 0) || sample(time + kAheadSeconds) + samples(0.032) > signalLength(signal))
    return std::nullopt;
  const double threshold = note * std::pow(10.0, -kBelowNoteDb / 10.0);
  if (signalMeanSquare(signal, sample(time) - samples(0.004), samples(0.008)) >= threshold)
    return std::nullopt;
  for (double t = time; t < time + kAheadSeconds; t += 0.004) {
    if (signalMeanSquare(signal, sample(t), samples(0.004)) >= threshold) return t;
  }
  return std::nullopt;
}

}  // namespace

void moveOnsetsToLevelOnsets(std::vector<NoteSegment>& notes, const NoteSignal& signal, double maxLeadSeconds,
                             double minNoteSeconds) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    NoteSegment& note = notes[i];
    // A legato note's re-attack may come before the previous note's last frame, but the
    // previous note keeps a note's length and ends where this one now starts: notes of one
    // line never overlap (a MIDI player would end the second with the first's note-off).
    const double from =
        i > 0 ? std::max(notes[i - 1].startTime + minNoteSeconds, note.startTime - maxLeadSeconds)
              : note.startTime - maxLeadSeconds;
    if (from >= note.startTime) continue;
    if (i == 0 || note.startTime - notes[i - 1].endTime > kBreakSeconds) {
      // After a break the detector voices frames whose window already reaches into the coming
      // sound: a first frame still in silence moves on to where the sound begins.
      if (const auto begins = soundBeginsAfter(signal, note.startTime)) {
        note.duration -= *begins - note.startTime;
        note.startTime = *begins;
        continue;
      }
    }
    const auto onset = levelOnset(signal, from, note.startTime);
    if (!onset || *onset >= note.startTime) continue;
    note.duration += note.startTime - *onset;
    note.startTime = *onset;
    if (i > 0 && notes[i - 1].endTime > note.startTime) {
      notes[i - 1].endTime = note.startTime;
      notes[i - 1].duration = notes[i - 1].endTime - notes[i - 1].startTime;
    }
  }
}

}  // namespace larkline
