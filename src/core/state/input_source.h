#pragma once
// Where monitoring listens: the microphone or the computer's own output.
#include <optional>
#include <string_view>

namespace larkline {

enum class InputSource { Mic, System };

// "mic", "system".
constexpr std::string_view inputSourceId(InputSource source) {
  return source == InputSource::System ? "system" : "mic";
}

constexpr std::optional<InputSource> parseInputSourceId(std::string_view id) {
  if (id == "mic") return InputSource::Mic;
  if (id == "system") return InputSource::System;
  return std::nullopt;
}

}  // namespace larkline
