#include "ui/shell/accessible_graphic.h"

#include <QAccessibleWidget>

namespace larkline {

namespace {

constexpr const char* kGraphicProperty = "larklineGraphic";

QAccessibleInterface* graphicFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || !widget->property(kGraphicProperty).toBool()) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Graphic);  // Qt's cache owns it
}

}  // namespace

void exposeAsGraphic(QWidget* widget) {
  // Qt keeps each factory once, however often it is installed.
  QAccessible::installFactory(graphicFactory);
  widget->setProperty(kGraphicProperty, true);
}

}  // namespace larkline
