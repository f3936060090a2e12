#pragma once
// The theme's style hooks: every widget carries its class names in the "class" property
// ("btn btn--primary"), which the style sheet matches with [class~="btn--primary"].
//
// Interface thread only.
//
//   setStyleClass(button, "btn btn--rec");   // re-polished at once
#include <QString>
#include <QWidget>

namespace larkline {

// Sets the class names and re-polishes the widget when they changed.
void setStyleClass(QWidget* widget, const QString& classes);

// "btn" plus "btn--active" when on: joins a base and the variants that apply.
QString joinClasses(const QString& base, std::initializer_list<std::pair<const char*, bool>> variants);

}  // namespace larkline
