#pragma once
// The one style sheet of the window: the dark palette, the header, panels, buttons, readouts
// and settings, keyed by the class names widgets carry (see style_class.h). Narrow windows
// (at most kNarrowWidth wide) get tighter spacing and smaller type.
//
// Pure function; sizes are pixels of the 15 px base (1rem = 15 px).
//
//   window->setStyleSheet(themeStyleSheet(window->width() <= kNarrowWidth));
#include <QFont>
#include <QRgb>
#include <QString>

namespace larkline {

inline constexpr int kNarrowWidth = 720;  // at or below: one column
inline constexpr int kSidePanelWidth = 320;
inline constexpr double kNarrowSideShare = 0.45;  // the side panel's most of the height, one column
inline constexpr int kBaseFontPx = 15;
// How long buttons take to change background and border (see FadingButton).
inline constexpr int kButtonFadeMs = 100;        // class "btn"
inline constexpr int kHeaderButtonFadeMs = 150;  // class "header-btn"

QString themeStyleSheet(bool narrow);

// The background of the boxes the readouts sit in (the note display, tuner and settings
// boxes of the style sheet). Readouts redrawn many times a second fill it themselves and
// paint opaquely, so that the boxes and panels behind them need not repaint with them.
inline constexpr QRgb kBoxBackground = 0xff0d1117;

// Japanese text falls back to this family (Debian fonts-noto-cjk).
inline constexpr const char* kCjkFallbackFamily = "Noto Sans CJK JP";

// The window's font: the platform's general interface font at the base size, then the CJK
// family so Japanese renders properly.
QFont themeFont();

}  // namespace larkline
