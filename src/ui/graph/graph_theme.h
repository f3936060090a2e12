#pragma once
// The pitch graph's colours. Interface thread only (QColor is a value; any thread could read).
#include <QColor>

namespace larkline::graph_theme {

inline const QColor kBg{0x16, 0x1b, 0x22};
inline const QColor kGrid{0x37, 0x41, 0x51};
inline const QColor kGridStrong{0x4b, 0x55, 0x63};
inline const QColor kBlackKey{0x0d, 0x11, 0x17};
inline const QColor kVoiced{0x38, 0xbd, 0xf8};
inline const QColor kPianoRef{0xfb, 0x92, 0x3c};
inline const QColor kMatchOverlap{0xa3, 0xe6, 0x35};
inline const QColor kCurrent{0xfa, 0xcc, 0x15};
// The notes of a take by their deviation: within ±10 cents, within ±25, beyond.
inline const QColor kNoteClose{0xa3, 0xe6, 0x35};
inline const QColor kNoteNear{0xfa, 0xcc, 0x15};
inline const QColor kNoteFar{0xf8, 0x71, 0x71};

inline const QColor kStripWhite{0xe5, 0xe7, 0xeb};
inline const QColor kStripBlack{0x1f, 0x29, 0x37};
inline const QColor kKeySeparator{0x9c, 0xa3, 0xaf};
inline const QColor kStripBorder{0x37, 0x41, 0x51};
inline const QColor kDarkText{0x0d, 0x11, 0x17};
inline const QColor kLabelText{0x37, 0x41, 0x51};

inline QColor yellow(double alpha) {
  return QColor::fromRgbF(250 / 255.f, 204 / 255.f, 21 / 255.f, static_cast<float>(alpha));
}
inline QColor cyan(double alpha) {
  return QColor::fromRgbF(34 / 255.f, 211 / 255.f, 238 / 255.f, static_cast<float>(alpha));
}

}  // namespace larkline::graph_theme
