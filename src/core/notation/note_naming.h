#pragma once
// Names of notes in the five naming systems.
//
// Pure functions. The interface language is an argument because the Italian system writes
// its names in katakana for Japanese and in Latin letters otherwise.
//
//   describePitch(440.0, NamingSystem::English, Language::English).name == "A4"
//   midiName(58, NamingSystem::Japanese, Language::English)              == "小嬰イ"
//   midiName(60, NamingSystem::Karaoke, Language::Japanese)              == "mid2C"
#include <string>
#include <string_view>

#include "core/values/language.h"
#include "core/values/naming_system.h"

namespace larkline {

// The result of naming a frequency.
struct NoteInfo {
  int midi = 0;               // nearest note, an exact half rounding upwards
  double midiFloat = 0.0;     // exact MIDI number of the frequency
  double cents = 0.0;         // deviation from midi, -50 <= cents < 50
  int octave = 0;             // octave number of midi (MIDI 60 is in octave 4)
  int pitchClass = 0;         // 0 = C .. 11 = B
  std::string name;           // full name, octave included: "A4", "一点イ", "mid2A"
  std::string_view baseName;  // pitch class alone: "A", "イ"; static storage
  bool isAccidental = false;  // a black key
};

// Name of a pitch class (any integer; taken modulo 12) without octave. Static storage.
std::string_view pitchClassName(int pitchClass, NamingSystem system, Language language);

// Full name of the integer note midi, octave included.
std::string noteName(int midi, NamingSystem system, Language language);

// hz > 0.
NoteInfo describePitch(double hz, NamingSystem system, Language language);

// Name of the note nearest to the real MIDI number midi, an exact half naming the upper note.
std::string midiName(double midi, NamingSystem system, Language language);

}  // namespace larkline
