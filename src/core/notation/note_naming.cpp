#include "core/notation/note_naming.h"

#include <array>

#include "core/check/expect.h"
#include "core/notation/pitch_math.h"

namespace larkline {
namespace {

using NameColumn = std::array<std::string_view, 12>;

// Every accidental is a sharp, spelled with the ASCII "#".
constexpr NameColumn kEnglishNames = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr NameColumn kGermanNames = {"C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "B", "H"};
constexpr NameColumn kItalianLatinNames = {"Do",  "Do#", "Re",   "Re#", "Mi",  "Fa",
                                           "Fa#", "Sol", "Sol#", "La",  "La#", "Si"};
// Katakana ド U+30C9, レ U+30EC, ミ U+30DF, ファ U+30D5 U+30A1, ソ U+30BD, ラ U+30E9, シ U+30B7.
constexpr NameColumn kItalianKatakanaNames = {"ド",    "ド#", "レ",  "レ#", "ミ",  "ファ",
                                              "ファ#", "ソ",  "ソ#", "ラ",  "ラ#", "シ"};
// Iroha names ハ U+30CF, ニ U+30CB, ホ U+30DB, ヘ U+30D8, ト U+30C8, イ U+30A4, ロ U+30ED;
// the sharp is the prefix 嬰 U+5B30.
constexpr NameColumn kJapaneseNames = {"ハ",   "嬰ハ", "ニ",   "嬰ニ", "ホ",   "ヘ",
                                       "嬰ヘ", "ト",   "嬰ト", "イ",   "嬰イ", "ロ"};

const NameColumn& columnOf(NamingSystem system, Language language) {
  switch (system) {
    case NamingSystem::English:
    case NamingSystem::Karaoke:
      return kEnglishNames;
    case NamingSystem::German:
      return kGermanNames;
    case NamingSystem::Italian:
      return language == Language::Japanese ? kItalianKatakanaNames : kItalianLatinNames;
    case NamingSystem::Japanese:
      return kJapaneseNames;
  }
  LARKLINE_UNREACHED();
  return kEnglishNames;
}

// Octave 0 or below .. 7 or above.
std::string_view karaokeOctaveWord(int octave) {
  constexpr std::array<std::string_view, 8> kWords = {"lowlowlow", "lowlow", "low",  "mid1",
                                                      "mid2",      "hi",     "hihi", "hihihi"};
  const int index = octave < 0 ? 0 : (octave > 7 ? 7 : octave);
  return kWords[static_cast<std::size_t>(index)];
}

// 下 U+4E0B, 大 U+5927, 小 U+5C0F, 一 U+4E00, 二 U+4E8C, 三 U+4E09, 四 U+56DB, 点 U+70B9.
std::string japaneseOctavePrefix(int octave) {
  if (octave <= 0) return "下" + std::to_string(1 - octave);  // octave 0 is 下1, -1 is 下2
  if (octave >= 8) return std::to_string(octave) + "点";
  constexpr std::array<std::string_view, 8> kPrefixes = {"",     "下",   "大",   "小",
                                                         "一点", "二点", "三点", "四点"};
  return std::string(kPrefixes[static_cast<std::size_t>(octave)]);
}

}  // namespace

std::string_view pitchClassName(int pitchClass, NamingSystem system, Language language) {
  return columnOf(system, language)[static_cast<std::size_t>(pitchClassOf(pitchClass))];
}

std::string noteName(int midi, NamingSystem system, Language language) {
  const int octave = octaveOf(midi);
  const std::string_view base = pitchClassName(midi, system, language);
  switch (system) {
    case NamingSystem::Karaoke:
      return std::string(karaokeOctaveWord(octave)).append(base);
    case NamingSystem::Japanese:
      return japaneseOctavePrefix(octave).append(base);
    case NamingSystem::English:
    case NamingSystem::German:
    case NamingSystem::Italian:
      break;
  }
  return std::string(base).append(std::to_string(octave));  // "A4", "H3", "C-1"
}

NoteInfo describePitch(double hz, NamingSystem system, Language language) {
  NoteInfo info;
  info.midiFloat = hzToMidi(hz);
  info.midi = roundHalfUp(info.midiFloat);
  info.cents = (info.midiFloat - info.midi) * 100.0;
  info.octave = octaveOf(info.midi);
  info.pitchClass = pitchClassOf(info.midi);
  info.name = noteName(info.midi, system, language);
  info.baseName = pitchClassName(info.pitchClass, system, language);
  info.isAccidental = isBlackKey(info.midi);
  return info;
}

std::string midiName(double midi, NamingSystem system, Language language) {
  // By definition this is the name of describePitch(midiToHz(midi)); rounding the
  // MIDI number directly gives the same note without the detour through log2 and exp2, which
  // could move an exact half (69.5) just below itself.
  return noteName(roundHalfUp(midi), system, language);
}

}  // namespace larkline
