#include "ui/readouts/on_screen_watch.h"

#include <QEvent>
#include <utility>

namespace larkline {

OnScreenWatch::OnScreenWatch(QWidget& widget, Body body) : widget_(widget), body_(std::move(body)) {
  widget_.installEventFilter(this);
  followWindow();
  if (seen()) watch_ = watch([this] { body_(false); });
}

OnScreenWatch::~OnScreenWatch() {
  watch_.reset();
  widget_.removeEventFilter(this);
  if (window_ != nullptr && window_ != &widget_) window_->removeEventFilter(this);
}

bool OnScreenWatch::seen() const {
  const QWidget* top = widget_.window();
  if (top->windowState() & Qt::WindowMinimized) return false;
  // Shown or hidden on purpose at least once: from then on its visibility says the truth.
  if (!top->testAttribute(Qt::WA_WState_ExplicitShowHide)) return true;
  return widget_.isVisible();
}

void OnScreenWatch::follow() {
  const bool nowSeen = seen();
  if (nowSeen == watch_.active()) return;
  if (!nowSeen) {
    watch_.reset();
    return;
  }
  // Back in sight: the first run lands on the current values, later runs follow changes.
  bool returning = true;
  watch_ = watch([this, returning]() mutable { body_(std::exchange(returning, false)); });
}

void OnScreenWatch::followWindow() {
  QWidget* top = widget_.window();
  if (top == window_) return;
  if (window_ != nullptr && window_ != &widget_) window_->removeEventFilter(this);
  window_ = top;
  if (top != &widget_) top->installEventFilter(this);
}

bool OnScreenWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ParentChange:
      if (watched == &widget_) followWindow();
      follow();
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      follow();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace larkline
