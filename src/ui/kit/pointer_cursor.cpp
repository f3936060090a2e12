#include "ui/kit/pointer_cursor.h"

#include <QEvent>

namespace larkline {

namespace {

void applyCursor(QWidget* control) {
  control->setCursor(control->isEnabled() ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
}

// Qt keeps a widget's own cursor when it is disabled; this swaps it on every change, which
// Qt announces to each widget whose enabled state changes, also through a parent.
class CursorByEnabled final : public QObject {
 public:
  explicit CursorByEnabled(QWidget* control) : QObject(control) { control->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange) applyCursor(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void usePointingCursor(QWidget* control) {
  applyCursor(control);
  new CursorByEnabled(control);  // owned by the control
}

}  // namespace larkline
