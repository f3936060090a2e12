#pragma once
// Reading a number from a command-line argument: the whole text must be the number.
#include <charconv>
#include <string>

namespace larkline {

template <typename Number>
bool parseNumberArgument(const std::string& text, Number& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc{} && result.ptr == end;
}

}  // namespace larkline
