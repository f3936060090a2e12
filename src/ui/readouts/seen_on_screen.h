#pragma once
// Whether anyone can see the widget now: shown, and its window not minimised. Readouts that
// glide skip their animations otherwise, so a minimised window's timers stay asleep.
//
// Interface thread only.
#include <QWidget>

namespace larkline {

inline bool seenOnScreen(const QWidget& widget) {
  return widget.isVisible() && !(widget.window()->windowState() & Qt::WindowMinimized);
}

}  // namespace larkline
