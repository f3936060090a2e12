#pragma once
// A "btn" push button that may shrink to nothing: a label too long for its width ends in "…"
// instead of wrapping or widening the row. Its background and border fade over the theme's
// button fade time.
//
// Interface thread only.
#include "ui/kit/fading_button.h"

namespace larkline {

class ElidingButton : public FadingButton {
  Q_OBJECT
 public:
  explicit ElidingButton(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }
  // The text as drawn at the current width.
  QString shownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void adjustLabel(QStyleOptionButton& option) const override;

 private:
  QString fullText_;
};

}  // namespace larkline
