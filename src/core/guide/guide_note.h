#pragma once
// One note of a guide melody: what the singer aims at, in guide time (seconds from the guide's
// start).

namespace larkline {

struct GuideNote {
  double onset = 0;   // seconds
  double offset = 0;  // seconds, after onset
  int midi = 60;

  friend bool operator==(const GuideNote&, const GuideNote&) = default;
};

}  // namespace larkline
