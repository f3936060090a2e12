#pragma once
// A push button that may shrink to nothing: a label too long for its width ends in "…"
// instead of wrapping or widening the row.
//
// Interface thread only.
#include <QPushButton>

namespace larkline {

class ElidingButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ElidingButton(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }
  // The text as drawn at the current width.
  QString shownText() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString fullText_;
};

}  // namespace larkline
