#pragma once
// Custom-painted pictures (the pitch graph) are plain widgets to Qt's accessibility layer,
// which reports them as a generic client area. Marked widgets report themselves as an image,
// so screen readers read the name and the description (the current note) as a picture's.
//
// Interface thread only.
#include <QWidget>

namespace larkline {

// Reports widget as QAccessible::Graphic from now on; call before anything asks for its
// accessible interface (interfaces are cached once made).
void exposeAsGraphic(QWidget* widget);

}  // namespace larkline
