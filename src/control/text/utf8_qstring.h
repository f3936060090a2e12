#pragma once
// The core's texts are UTF-8 string_views that need not end in a zero byte; Qt wants a
// QString. One conversion for every layer above the core, so none reads past a view's end.
//
//   label->setText(qs(lookupText(language, "start")));
#include <QString>
#include <string_view>

namespace larkline {

inline QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace larkline
