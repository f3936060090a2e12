#pragma once
// The sound layer's failure causes in the interface language. The sound layer words its
// failures in English from a fixed set of phrases ("no answer from the sound server",
// "Connection refused", …); the status line shows them after its label in the current
// language. Phrases outside the set (device names, an unknown server error) stay as they are.
//
// Pure functions over a fixed table.
//
//   causeText(Language::Japanese, "PulseAudio: no answer from the sound server")
//     == "PulseAudio: サウンドサーバーが応答しません"
//   causeText(Language::English, anything) == anything
#include <span>
#include <string>
#include <string_view>

#include "core/values/language.h"

namespace larkline {

// One phrase as the sound layer writes it, and the same in Japanese.
struct CauseTextEntry {
  std::string_view english;
  std::string_view japanese;
};

std::span<const CauseTextEntry> causeTextTable();

// message with every phrase of the table in `language`.
std::string causeText(Language language, std::string_view message);

}  // namespace larkline
