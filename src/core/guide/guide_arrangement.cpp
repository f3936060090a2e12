/*
 * Turns a guide's notes into the list to be played: either the notes once through, or a slice of
 * them cut out, moved to time 0 and laid end to end up to a time limit. loopRangeRefusal decides
 * between the two, measuring against the guide's end from guideSeconds. A refused range is not
 * reported by arrangeGuide; the guide then plays unlooped. Both paths stop at the first note past
 * the limit, so they rely on the input being in onset order.
 */
#include "core/guide/guide_arrangement.h"

#include <algorithm>
#include <cmath>

namespace larkline {

namespace {

// A loop shorter than one analysis frame would repeat without end for nothing audible.
constexpr double kShortestLoopSeconds = 0.05;
// Bounds the work of one call whatever range and horizon a caller passes.
constexpr std::size_t kMostArrangedNotes = 100000;

}  // namespace

// Looks at every note, since an earlier note can outlast the last one to start.
double guideSeconds(std::span<const GuideNote> notes) {
  double end = 0;
  for (const GuideNote& note : notes) end = std::max(end, note.offset);
  return end;
}

std::optional<std::string> loopRangeRefusal(const GuideRange& range, double guideLength) {
  // Tested first because comparisons with NaN are false, so a NaN bound would pass every check
  // below.
  if (!std::isfinite(range.start) || !std::isfinite(range.end)) return "the loop range is not a number";
  if (range.start < 0) return "the loop starts before the guide";
  if (range.end < range.start) return "the loop range is reversed";
  if (range.end - range.start < kShortestLoopSeconds) return "the loop range is empty";
  if (range.start >= guideLength) return "the loop starts after the guide's end";
  return std::nullopt;
}

std::vector<GuideNote> arrangeGuide(std::span<const GuideNote> notes, const GuideArrangement& arrangement,
                                    double untilSeconds) {
  std::vector<GuideNote> arranged;
  const int shift = std::clamp(arrangement.transpose, -kMaxGuideTranspose, kMaxGuideTranspose);
  const auto moved = [shift](GuideNote note, double by) {
    note.onset += by;
    note.offset += by;
    note.midi = std::clamp(note.midi + shift, 0, 127);
    return note;
  };
  if (!arrangement.loop || loopRangeRefusal(*arrangement.loop, guideSeconds(notes))) {
    for (const GuideNote& note : notes) {
      if (note.onset >= untilSeconds || arranged.size() >= kMostArrangedNotes) break;
      arranged.push_back(moved(note, 0));
    }
    return arranged;
  }
  const GuideRange loop = *arrangement.loop;
  std::vector<GuideNote> pass;  // one pass of the loop, in guide time from 0
  for (const GuideNote& note : notes) {
    const double onset = std::max(note.onset, loop.start);
    const double offset = std::min(note.offset, loop.end);
    // A note outside the loop has its offset at or before its onset once clipped. With a loop of
    // 4..12, a note of 3..5 becomes 0..1 and one of 1..3 is dropped.
    if (offset <= onset) continue;
    pass.push_back({.onset = onset - loop.start, .offset = offset - loop.start, .midi = note.midi});
  }
  // The note cap is tested per note, so with an empty pass it could not stop the loop below on an
  // endless horizon.
  if (pass.empty()) return arranged;
  const double length = loop.end - loop.start;
  for (double from = 0; from < untilSeconds; from += length) {
    for (const GuideNote& note : pass) {
      if (from + note.onset >= untilSeconds || arranged.size() >= kMostArrangedNotes) return arranged;
      arranged.push_back(moved(note, from));
    }
  }
  return arranged;
}

}  // namespace larkline
