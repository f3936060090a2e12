/*
 * Remembers QLabel's heights for up to four widths, all measured for one set of inputs.
 * heightForWidth() drops them once the inputs differ, and event() forces that when something
 * outside the inputs may have changed.
 */
#include "ui/kit/wrapping_label.h"

#include <QEvent>
#include <utility>

namespace larkline {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

WrappingLabel::Inputs WrappingLabel::inputs() const {
  return {.text = text(),
          .font = font(),
          .contents = contentsMargins(),
          .margin = margin(),
          .indent = indent(),
          .alignment = alignment(),
          .format = textFormat()};
}

int WrappingLabel::heightForWidth(int width) const {
  Inputs now = inputs();
  if (measured_ != now) {
    heights_.fill(std::nullopt);
    measured_ = std::move(now);
  }
  for (const std::optional<Height>& known : heights_) {
    if (known && known->width == width) return known->height;
  }
  const int height = QLabel::heightForWidth(width);
  // Slots are reused in turn (0, 1, 2, 3, 0), so a fifth width replaces the oldest.
  heights_[next_] = Height{.width = width, .height = height};
  next_ = (next_ + 1) % kWidths;
  return height;
}

bool WrappingLabel::event(QEvent* event) {
  // What may change the text's metrics without changing the inputs compared above.
  switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Polish:
    case QEvent::ScreenChangeInternal:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
      // The heights can stay for now: an empty measured_ equals no inputs, so the next
      // heightForWidth() clears them.
      measured_.reset();
      break;
    default:
      break;
  }
  return QLabel::event(event);
}

}  // namespace larkline
