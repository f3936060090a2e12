/*
 * Assembles the window's style sheet as text and picks its font. Class rules match a word in a
 * widget's "class" property, so a name has to be spelled here just as it is passed to
 * setStyleClass; a selector that matches nothing is ignored silently. Classes add up: "btn
 * btn--primary" takes its padding from the first rule and its blue background from the second,
 * which wins because it stands later with equal weight. Neither function keeps state, so they can
 * be called again in any order.
 */
#include "ui/kit/theme.h"

#include <QFontDatabase>
#include <QStringList>

namespace larkline {

namespace {

// Rules shared by both widths. Qt style sheets have no opacity for widgets, so the
// disabled look blends the colours towards the panel background by half instead.
constexpr const char* kBaseRules = R"(
QWidget { color: #e5e7eb; font-size: 15px; }
QWidget[class~="app"] { background: #0d1117; }
QWidget[class~="app__header"] { background: #161b22; border-bottom: 1px solid #1f2937; }
QLabel[class~="app__title"] { font-size: 16px; font-weight: 600; background: transparent; }
QWidget[class~="credit"] { background: transparent; }
QLabel[class~="credit__link"] { color: #9ca3af; font-size: 10px; background: transparent; }
QLabel[class~="credit__link"]:hover { color: #e5e7eb; text-decoration: underline; }
QPushButton[class~="header-btn"] {
  min-width: 34px; max-width: 34px; min-height: 34px; max-height: 34px;
  background: transparent; color: #e5e7eb; font-size: 16px;
  border: 1px solid #374151; border-radius: 6px; padding: 0;
}
QPushButton[class~="header-btn"]:hover { background: #1f2937; }
QWidget[class~="app__graph"] { background: #0d1117; }
QScrollArea[class~="app__side"] { background: #161b22; border: none; border-left: 1px solid #1f2937; }
QWidget[class~="app__side-content"] { background: #161b22; }

QWidget[class~="modal"] { background: #161b22; border: 1px solid #374151; border-radius: 10px; }
QWidget[class~="modal__header"] { background: transparent; border: none; border-bottom: 1px solid #1f2937; }
QLabel[class~="modal__title"] { font-weight: 600; background: transparent; border: none; }
QScrollArea[class~="modal__body"] { background: transparent; border: none; }
QWidget[class~="modal__body-content"] { background: transparent; }
QDialog[class~="about"] { background: #161b22; }
QDialog[class~="about"] QLabel { color: #9ca3af; font-size: 13px; background: transparent; }
QDialog[class~="about"] QLabel[class~="about__title"] { color: #e5e7eb; font-size: 16px; font-weight: 600; }
QDialog[class~="about"] QPlainTextEdit {
  background: #0d1117; color: #9ca3af; font-size: 11px; border: 1px solid #374151; border-radius: 4px;
}

QFrame[class~="controls"] { background: #0d1117; border: 1px solid #1f2937; border-radius: 8px; }
QLabel[class~="controls__status"] { color: #6b7280; font-size: 11px; background: transparent; border: none; }

QPushButton[class~="btn"] {
  background: #1f2937; color: #e5e7eb; font-size: 12px;
  border: 1px solid #374151; border-radius: 6px; padding: 7px;
}
QPushButton[class~="btn--primary"] { background: #2563eb; border-color: #3b82f6; }
QPushButton[class~="btn--active"] { background: #0e7490; border-color: #06b6d4; }
QPushButton[class~="btn--rec"] { background: #b91c1c; border-color: #ef4444; }
QPushButton[class~="btn--ghost"] { background: transparent; }
QPushButton[class~="btn"]:hover:enabled { background: #374151; }
QPushButton[class~="btn--primary"]:hover:enabled { background: #1d4ed8; }
QPushButton[class~="btn"]:disabled { color: #797c80; background: #161c24; border-color: #22262d; }
QPushButton[class~="btn--primary"]:disabled { color: #797c80; background: #193a80; border-color: #244c86; }

QFrame[class~="note-display"] { background: #0d1117; border: 1px solid #1f2937; border-radius: 8px; }
QLabel[class~="note-display__name"] { color: #facc15; font-size: 36px; font-weight: 700; background: transparent; border: none; }
QLabel[class~="hz"], QLabel[class~="conf"] { color: #9ca3af; font-size: 12px; background: transparent; border: none; }
QLabel[class~="cents"] { font-size: 12px; background: transparent; border: none; }
QLabel[class~="ok"] { color: #22c55e; }
QLabel[class~="off"] { color: #f87171; }
QLabel[class~="note-display__dash"] { color: #4b5563; font-size: 36px; font-weight: 700; background: transparent; border: none; }
QLabel[class~="note-display__silent"] { color: #4b5563; font-size: 11px; background: transparent; border: none; }
QLabel[class~="voice-meter__db"] { color: #9ca3af; font-size: 10px; background: transparent; border: none; }
QFrame[class~="tuner"] { background: #0d1117; border: 1px solid #1f2937; border-radius: 8px; }

QFrame[class~="settings"] { background: #0d1117; border: 1px solid #1f2937; border-radius: 8px; }
QWidget[class~="settings__row"] { background: transparent; }
QWidget[class~="settings__row"] QLabel { color: #9ca3af; font-size: 12px; background: transparent; }
QWidget[class~="settings__row"] QLabel[class~="hint"] { color: #6b7280; font-size: 10px; }
QWidget[class~="settings__row"] QComboBox {
  background: #1f2937; color: #e5e7eb; font-size: 13px;
  border: 1px solid #374151; border-radius: 4px; padding: 4px;
}
QWidget[class~="settings__row"] QComboBox QAbstractItemView { background: #1f2937; color: #e5e7eb; selection-background-color: #374151; }
QWidget[class~="settings__row"] QComboBox::drop-down { border: none; background: transparent; width: 20px; }
QWidget[class~="settings__row"] QComboBox::down-arrow { image: url(:/larkline/theme/chevron_down.svg); width: 10px; height: 6px; }
QWidget[class~="settings__row"] QCheckBox { background: transparent; }
QWidget[class~="settings__row"] QCheckBox::indicator {
  width: 14px; height: 14px; border: 1px solid #6b7280; border-radius: 3px; background: #1f2937;
}
QWidget[class~="settings__row"] QCheckBox::indicator:checked { background: #2563eb; border-color: #3b82f6; }
QPushButton[class~="btn-mini"] {
  background: #1f2937; color: #9ca3af; font-size: 11px;
  border: 1px solid #374151; border-radius: 4px; padding: 0 6px;
}
QPushButton[class~="btn-mini"]:hover { background: #374151; color: #e5e7eb; }
QToolTip { color: #e5e7eb; background: #1f2937; border: 1px solid #374151; }
QScrollBar:vertical { background: transparent; width: 8px; }
QScrollBar::handle:vertical { background: #374151; border-radius: 4px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
)";

// Spacing inside the boxes is set by the views themselves (setNarrow), as layouts do not
// read style-sheet padding.
constexpr const char* kWideRules = "";

// Holds only the differences from the base rules; whatever is not named here stays as it was. The
// note name drops from 36 px to 24 px but keeps its yellow and its weight of 700. The side panel
// needs both of its declarations: the top line is added for the stacked layout, and without
// "border-left: none" the base rule's left line would remain beside it. Selectors repeat the base
// ones exactly, since a less specific selector would lose to the base rule even though it comes
// later.
constexpr const char* kNarrowRules = R"(
QLabel[class~="credit__link"] { font-size: 9px; }
QScrollArea[class~="app__side"] { border-left: none; border-top: 1px solid #1f2937; }
QLabel[class~="note-display__name"], QLabel[class~="note-display__dash"] { font-size: 24px; }
QLabel[class~="hz"], QLabel[class~="conf"], QLabel[class~="cents"] { font-size: 10px; }
QPushButton[class~="btn"] { padding: 6px 4px; font-size: 11px; }
QLabel[class~="controls__status"] { font-size: 10px; }
)";

}  // namespace

// The caller decides what counts as narrow. With the comparison against kNarrowWidth, 720 px gives
// true and 721 px gives false, so the sheet has to be set again only when the window crosses that
// width, not at each resize.
QString themeStyleSheet(bool narrow) {
  // The width rules have to follow the base rules: between selectors of equal weight the later one
  // wins, so the reverse order would leave buttons at 12 px type instead of 11 px in a narrow
  // window.
  return QString::fromUtf8(kBaseRules) + QString::fromUtf8(narrow ? kNarrowRules : kWideRules);
}

// Call this only once a QGuiApplication exists, because the font database asks the platform for
// the interface font.
QFont themeFont() {
  // The desktop's own interface font, with a CJK family behind it for Japanese text.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // The order is the order of preference: a glyph comes from the desktop's family when it has one,
  // and from the CJK family otherwise. Putting the CJK family first would also draw Latin letters
  // and digits with it.
  font.setFamilies({font.family(), QString::fromLatin1(kCjkFallbackFamily)});
  // A pixel size replaces the point size the desktop's font came with. It equals the 15 px that
  // the base rules give every QWidget, so change the two together; otherwise text measured with
  // this font would differ from text drawn under the style sheet.
  font.setPixelSize(kBaseFontPx);
  // Without hinting, glyph outlines are not snapped to the pixel grid, which keeps letter shapes
  // and spacing even at fractional display scales.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace larkline
