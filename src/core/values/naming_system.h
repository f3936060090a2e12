/*
 * Converts naming systems to text ids and back. The parser holds no strings of its own but
 * compares against namingSystemId for the entries of kNamingSystems, so both directions share one
 * spelling.
 */
#pragma once
// The five note-naming systems, in the order the settings list them.
#include <array>
#include <optional>
#include <string_view>

namespace larkline {

enum class NamingSystem { English, German, Italian, Japanese, Karaoke };

// A new enumerator must be added here as well as to the switch; otherwise its id could not be
// parsed back.
inline constexpr std::array<NamingSystem, 5> kNamingSystems = {NamingSystem::English, NamingSystem::German,
                                                               NamingSystem::Italian, NamingSystem::Japanese,
                                                               NamingSystem::Karaoke};

// "english", "german", "italian", "japanese", "karaoke".
constexpr std::string_view namingSystemId(NamingSystem system) {
  switch (system) {
    case NamingSystem::English:
      return "english";
    case NamingSystem::German:
      return "german";
    case NamingSystem::Italian:
      return "italian";
    case NamingSystem::Japanese:
      return "japanese";
    case NamingSystem::Karaoke:
      return "karaoke";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "english";
}

constexpr std::optional<NamingSystem> parseNamingSystemId(std::string_view id) {
  for (const NamingSystem system : kNamingSystems) {
    // The match is exact, so "English" with a capital yields nullopt.
    if (namingSystemId(system) == id) return system;
  }
  return std::nullopt;
}

}  // namespace larkline
