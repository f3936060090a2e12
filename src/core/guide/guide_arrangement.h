#pragma once
// The guide as the singer meets it: transposed, and with a loop range repeated end to end.
//
// Pure functions; any thread may call them.
//
//   const auto notes = arrangeGuide(guide.notes, {.transpose = 2, .loop = GuideRange{4, 12}}, 60);
//   // the notes of 4..12 s of the guide, moved to start at 0 and repeated until 60 s, 2 up
//
// Guide time 0 is the loop's start when a loop is on (playing starts there), the guide's own
// time 0 otherwise. Notes crossing a loop boundary are cut at it.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/guide/guide_note.h"

namespace larkline {

inline constexpr int kMaxGuideTranspose = 12;

struct GuideRange {
  double start = 0;  // seconds of the guide
  double end = 0;

  friend bool operator==(const GuideRange&, const GuideRange&) = default;
};

struct GuideArrangement {
  int transpose = 0;               // semitones, -12..+12
  std::optional<GuideRange> loop;  // none: the guide plays once
};

// Why a loop range cannot be used ("the loop range is empty", ...), or none when it can.
// `guideSeconds` is the end of the guide's last note.
std::optional<std::string> loopRangeRefusal(const GuideRange& range, double guideSeconds);

// The end of the last note (0 for none).
double guideSeconds(std::span<const GuideNote> notes);

// The arranged notes whose onset lies before `untilSeconds`, in onset order.
std::vector<GuideNote> arrangeGuide(std::span<const GuideNote> notes, const GuideArrangement& arrangement,
                                    double untilSeconds);

}  // namespace larkline
