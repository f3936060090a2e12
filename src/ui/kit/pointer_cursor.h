#pragma once
// The cursor of a clickable control: the pointing hand while it is enabled, "not allowed"
// while it is disabled, itself or through a disabled parent (a dimmed settings row).
//
// Interface thread only.
//
//   usePointingCursor(button);   // follows every later enable and disable
#include <QWidget>

namespace larkline {

void usePointingCursor(QWidget* control);

}  // namespace larkline
