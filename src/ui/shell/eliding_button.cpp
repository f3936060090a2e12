/*
 * Keeps the whole label in the button and shortens only a copy of it at each paint, to the width
 * the style leaves for contents.
 */
#include "ui/shell/eliding_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace larkline {

ElidingButton::ElidingButton(QWidget* parent) : QPushButton(parent) {
  // Ignored makes the layout disregard the size hint's width, so a long label cannot claim space.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

void ElidingButton::setFullText(const QString& text) {
  fullText_ = text;
  // The plain text keeps the size hint and accessibility right; painting elides it.
  setText(text);
  update();
}

QString ElidingButton::shownText() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  return fontMetrics().elidedText(fullText_, Qt::ElideRight, contents.width());
}

QSize ElidingButton::minimumSizeHint() const { return {0, QPushButton::minimumSizeHint().height()}; }

void ElidingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Only this local option gets the short text; calling setText here would lose the full label and
  // request another paint.
  option.text = shownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace larkline
