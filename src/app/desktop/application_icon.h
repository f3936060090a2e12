#pragma once
// The application icon as embedded in the executable: one PNG rendition per size under
// :/larkline/icons/<N>x<N>.png, drawn at build time from com.larkline.app.svg.
//
// Needs a QGuiApplication (QIcon).
//
//   QApplication::setWindowIcon(applicationIcon());
#include <QIcon>
#include <QString>
#include <array>

namespace larkline {

// The pixel sizes the icon theme asks of a desktop program, small to large.
inline constexpr std::array<int, 6> kApplicationIconSizes = {16, 24, 32, 48, 128, 256};

// The resource path of one embedded rendition.
QString applicationIconPath(int sizePx);

// Every embedded rendition in one icon, so each place picks the closest size.
QIcon applicationIcon();

}  // namespace larkline
