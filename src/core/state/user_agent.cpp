/*
 * Searches a user-agent string for a few device words at any position, folding ASCII letters only.
 * An empty string matches none of them.
 */
#include "core/state/user_agent.h"

#include <algorithm>
#include <array>

namespace larkline {

namespace {

char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lower-cased during the search, so lowerNeedle must already be lower case; "Android"
// as the needle would never match.
bool containsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  const auto found = std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                                 [](char a, char b) { return toLowerAscii(a) == b; });
  return found != text.end();
}

}  // namespace

bool isPhone(std::string_view userAgent) {
  constexpr std::array<std::string_view, 4> kPhoneMarkers = {"android", "iphone", "ipad", "ipod"};
  return std::ranges::any_of(
      kPhoneMarkers, [&](std::string_view marker) { return containsIgnoringCase(userAgent, marker); });
}

}  // namespace larkline
