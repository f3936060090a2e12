#pragma once
// The animation loop's pacing: at most one picture per 1000 / fps ms, kept on a grid of that
// interval so that the drawn frames do not drift against the display's own refresh.
//
// Pure value; the interface thread owns it.
//
//   FrameClock clock;
//   if (clock.due(nowMs, fps)) draw();   // on every refresh the platform grants
#include <cmath>

namespace larkline {

class FrameClock {
 public:
  // Whether the frame at time nowMs (ms) is due; when it is, the draw time moves to the
  // last grid point at or before nowMs.
  bool due(double nowMs, double fps) {
    const double interval = 1000.0 / fps;
    const double elapsed = nowMs - lastDrawTime_;
    if (elapsed < interval) return false;
    lastDrawTime_ = nowMs - std::fmod(elapsed, interval);
    return true;
  }
  double lastDrawTime() const { return lastDrawTime_; }

 private:
  double lastDrawTime_ = 0;
};

}  // namespace larkline
