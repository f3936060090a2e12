/*
 * Stores class names in a widget property and makes the style match its selectors again, because
 * Qt does not re-evaluate property selectors by itself when a property changes.
 */
#include "ui/kit/style_class.h"

#include <QStyle>

namespace larkline {

void setStyleClass(QWidget* widget, const QString& classes) {
  if (widget->property("class").toString() == classes) return;
  widget->setProperty("class", classes);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

QString joinClasses(const QString& base, std::initializer_list<std::pair<const char*, bool>> variants) {
  QString classes = base;
  for (const auto& [name, applies] : variants) {
    if (applies) classes += ' ' + QLatin1String(name);
  }
  return classes;
}

}  // namespace larkline
