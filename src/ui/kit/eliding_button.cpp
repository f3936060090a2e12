/*
 * Keeps the whole label in the button but paints a copy shortened to the current width. The
 * shortening is worked out anew at each paint through adjustLabel, so a resize needs no stored
 * state.
 */
#include "ui/kit/eliding_button.h"

#include <QStyle>
#include <QStyleOptionButton>

#include "ui/kit/pointer_cursor.h"
#include "ui/kit/theme.h"

namespace larkline {

ElidingButton::ElidingButton(QWidget* parent) : FadingButton(kButtonFadeMs, parent) {
  // Ignored lets a layout choose the width whatever the label's length; the height stays at the
  // size hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  usePointingCursor(this);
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

void ElidingButton::adjustLabel(QStyleOptionButton& option) const { option.text = shownText(); }

}  // namespace larkline
