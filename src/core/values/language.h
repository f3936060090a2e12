#pragma once
// The two interface languages and their stored codes ("ja", "en").
#include <optional>
#include <string_view>

namespace larkline {

enum class Language { Japanese, English };

constexpr std::string_view languageCode(Language language) {
  return language == Language::Japanese ? "ja" : "en";
}

// Exactly "ja" or "en"; case matters, anything else is refused.
constexpr std::optional<Language> parseLanguageCode(std::string_view code) {
  if (code == "ja") return Language::Japanese;
  if (code == "en") return Language::English;
  return std::nullopt;
}

}  // namespace larkline
