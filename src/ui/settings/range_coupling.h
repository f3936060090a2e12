#pragma once
// The range sliders keep at least 4 semitones between the bounds: pushing one bound
// towards the other moves the other along, never past 30 or 96.
//
// Pure functions; any thread.
//
//   lowerMoved(82, 84) == {82, 86}      upperMoved(34, 36) == {30, 34}
namespace larkline {

struct RangeBounds {
  double lower;
  double upper;
  friend bool operator==(const RangeBounds&, const RangeBounds&) = default;
};

// The lower slider moved to v while the upper bound is upper.
RangeBounds lowerMoved(int v, double upper);
// The upper slider moved to v while the lower bound is lower.
RangeBounds upperMoved(int v, double lower);

}  // namespace larkline
