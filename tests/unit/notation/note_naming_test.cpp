/*
 * Checks how MIDI numbers and frequencies become note names in five naming systems and two
 * languages. Tables fix the names by pitch class and by octave, and names reached through a
 * frequency are compared with those taken straight from the MIDI number. The remaining tests cover
 * the edges: rounding at the half semitone, where cents jump from just under 50 to -50, and notes
 * below zero, where octave and pitch class must still agree.
 */
#include "core/notation/note_naming.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/notation/pitch_math.h"

namespace larkline {
namespace {

constexpr auto kEn = Language::English;
constexpr auto kJa = Language::Japanese;

// UTF-8 bytes of the given code points, so that a look-alike character fails the comparison.
std::string utf8(std::initializer_list<char32_t> codePoints) {
  std::string out;
  // The size of the code point picks the length, from one byte for U'#' to four from 0x10000 up.
  // The first byte carries the top bits and each following byte six more.
  for (const char32_t c : codePoints) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // For 0x30C9 the three bytes are 0xE0 | 3 = 0xE3, 0x80 | 3 = 0x83 and 0x80 | 9 = 0x89.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Italian has two columns because its names depend on the language; the other four systems must
// give the same text in both.
struct NamesCase {
  int midi;
  const char* english;
  const char* german;
  const char* italianEn;
  const char* italianJa;
  const char* japanese;
  const char* karaoke;
};

// Names of notes in the five systems.
TEST(NoteNaming, NamesInAllFiveSystems) {
  // Note 58 has pitch class 58 - 48 = 10 and octave 58 / 12 - 1 = 3. German calls it B and the
  // note above it H, so "B3" means different notes in the English and German columns. Karaoke
  // groups change at C like the octaves: 59 is still mid1B.
  const NamesCase cases[] = {
      {69, "A4", "A4", "La4", "ラ4", "一点イ", "mid2A"},
      {58, "A#3", "B3", "La#3", "ラ#3", "小嬰イ", "mid1A#"},
      {59, "B3", "H3", "Si3", "シ3", "小ロ", "mid1B"},
      {30, "F#1", "Fis1", "Fa#1", "ファ#1", "下嬰ヘ", "lowlowF#"},
      {96, "C7", "C7", "Do7", "ド7", "四点ハ", "hihihiC"},
      {0, "C-1", "C-1", "Do-1", "ド-1", "下2ハ", "lowlowlowC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.midi);
    for (const Language lang : {kEn, kJa}) {
      EXPECT_EQ(midiName(c.midi, NamingSystem::English, lang), c.english);
      EXPECT_EQ(midiName(c.midi, NamingSystem::German, lang), c.german);
      EXPECT_EQ(midiName(c.midi, NamingSystem::Japanese, lang), c.japanese);
      EXPECT_EQ(midiName(c.midi, NamingSystem::Karaoke, lang), c.karaoke);
    }
    EXPECT_EQ(midiName(c.midi, NamingSystem::Italian, kEn), c.italianEn);
    EXPECT_EQ(midiName(c.midi, NamingSystem::Italian, kJa), c.italianJa);
    // The same names through a frequency.
    EXPECT_EQ(describePitch(midiToHz(c.midi), NamingSystem::German, kEn).name, c.german);
    EXPECT_EQ(describePitch(midiToHz(c.midi), NamingSystem::Italian, kJa).name, c.italianJa);
  }
}

TEST(NoteNaming, CInEachOctaveInJapaneseAndKaraoke) {
  // With octave = midi / 12 - 1, rounded down, 60 to 96 are octaves 4 to 7 and count from one to
  // four in kanji. From octave 8 the octave number itself is used, so 108 gives 8. Below octave 1
  // the digit is 1 - octave: 12 gives 1 and -12 gives 3. Karaoke stops adding prefixes at hihihi
  // and lowlowlow.
  const struct {
    int midi;
    const char* japanese;
    const char* karaoke;
  } cases[] = {
      {12, "下1ハ", "lowlowlowC"}, {24, "下ハ", "lowlowC"},      {36, "大ハ", "lowC"},
      {48, "小ハ", "mid1C"},       {60, "一点ハ", "mid2C"},      {72, "二点ハ", "hiC"},
      {84, "三点ハ", "hihiC"},     {96, "四点ハ", "hihihiC"},    {108, "8点ハ", "hihihiC"},
      {120, "9点ハ", "hihihiC"},   {-12, "下3ハ", "lowlowlowC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(midiName(c.midi, NamingSystem::Japanese, kEn), c.japanese) << c.midi;
    EXPECT_EQ(midiName(c.midi, NamingSystem::Karaoke, kEn), c.karaoke) << c.midi;
  }
}

// The arrays are indexed by pitch class from C = 0. Karaoke shares the English names, since its
// own part is only the octave prefix.
TEST(NoteNaming, FullPitchClassTables) {
  const char* english[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  const char* german[] = {"C", "Cis", "D", "Dis", "E", "F", "Fis", "G", "Gis", "A", "B", "H"};
  const char* latin[] = {"Do", "Do#", "Re", "Re#", "Mi", "Fa", "Fa#", "Sol", "Sol#", "La", "La#", "Si"};
  for (int pc = 0; pc < 12; ++pc) {
    for (const Language lang : {kEn, kJa}) {
      EXPECT_EQ(pitchClassName(pc, NamingSystem::English, lang), english[pc]);
      EXPECT_EQ(pitchClassName(pc, NamingSystem::Karaoke, lang), english[pc]);
      EXPECT_EQ(pitchClassName(pc, NamingSystem::German, lang), german[pc]);
    }
    EXPECT_EQ(pitchClassName(pc, NamingSystem::Italian, kEn), latin[pc]);
  }
  // In C++ -2 % 12 is -2, which cannot index a table; shifted up by 12 it becomes 10, the German
  // B.
  EXPECT_EQ(pitchClassName(-2, NamingSystem::German, kEn), "B");  // taken modulo 12
}

// The code points matter: several Japanese names have kanji look-alikes.
TEST(NoteNaming, JapaneseNamesUseTheListedCodePoints) {
  // The two accidental marks stand on opposite sides: the sharp follows the katakana name, while
  // the other comes before the iroha name.
  const char32_t sharp = U'#', ei = 0x5B30;  // 嬰
  const std::string katakana[] = {
      utf8({0x30C9}),
      utf8({0x30C9, sharp}),
      utf8({0x30EC}),
      utf8({0x30EC, sharp}),
      utf8({0x30DF}),
      utf8({0x30D5, 0x30A1}),
      utf8({0x30D5, 0x30A1, sharp}),
      utf8({0x30BD}),
      utf8({0x30BD, sharp}),
      utf8({0x30E9}),
      utf8({0x30E9, sharp}),
      utf8({0x30B7}),
  };
  // The entry for D, 0x30CB, looks much like the kanji for two, 0x4E8C, which is used in the
  // octave prefixes below.
  const std::string iroha[] = {
      utf8({0x30CF}),     utf8({ei, 0x30CF}), utf8({0x30CB}),     utf8({ei, 0x30CB}),
      utf8({0x30DB}),     utf8({0x30D8}),     utf8({ei, 0x30D8}), utf8({0x30C8}),
      utf8({ei, 0x30C8}), utf8({0x30A4}),     utf8({ei, 0x30A4}), utf8({0x30ED}),
  };
  for (int pc = 0; pc < 12; ++pc) {
    EXPECT_EQ(pitchClassName(pc, NamingSystem::Italian, kJa), katakana[pc]) << pc;
    EXPECT_EQ(pitchClassName(pc, NamingSystem::Japanese, kEn), iroha[pc]) << pc;
    EXPECT_EQ(pitchClassName(pc, NamingSystem::Japanese, kJa), iroha[pc]) << pc;
  }

  const char32_t ka = 0x4E0B, dai = 0x5927, sho = 0x5C0F, ten = 0x70B9;  // 下 大 小 点
  const char32_t ha = 0x30CF;
  const struct {
    int midi;
    std::string name;
  } prefixes[] = {
      {0, utf8({ka, U'2', ha})},     {12, utf8({ka, U'1', ha})},    {24, utf8({ka, ha})},
      {36, utf8({dai, ha})},         {48, utf8({sho, ha})},         {60, utf8({0x4E00, ten, ha})},
      {72, utf8({0x4E8C, ten, ha})}, {84, utf8({0x4E09, ten, ha})}, {96, utf8({0x56DB, ten, ha})},
      {108, utf8({U'8', ten, ha})},
  };
  for (const auto& p : prefixes) {
    EXPECT_EQ(midiName(p.midi, NamingSystem::Japanese, kEn), p.name) << p.midi;
  }
}

// 440 Hz is MIDI note 69: pitch class 69 - 60 = 9 and octave 5 - 1 = 4. The base name leaves out
// the octave, whether that is a number at the end or a prefix in front.
TEST(NoteNaming, DescribesA440) {
  const NoteInfo info = describePitch(440.0, NamingSystem::English, kEn);
  EXPECT_EQ(info.midi, 69);
  EXPECT_DOUBLE_EQ(info.midiFloat, 69.0);
  EXPECT_DOUBLE_EQ(info.cents, 0.0);
  EXPECT_EQ(info.octave, 4);
  EXPECT_EQ(info.pitchClass, 9);
  EXPECT_FALSE(info.isAccidental);
  EXPECT_EQ(info.name, "A4");
  EXPECT_EQ(info.baseName, "A");

  const NoteInfo japanese = describePitch(440.0, NamingSystem::Japanese, kJa);
  EXPECT_EQ(japanese.name, "一点イ");
  EXPECT_EQ(japanese.baseName, "イ");
  const NoteInfo karaoke = describePitch(440.0, NamingSystem::Karaoke, kJa);
  EXPECT_EQ(karaoke.name, "mid2A");
  EXPECT_EQ(karaoke.baseName, "A");
}

TEST(NoteNaming, ExactHalfNamesTheUpperNote) {
  const double halfway = midiToHz(69.5);
  EXPECT_NEAR(halfway, 452.893, 0.0005);
  // This is fatal because the rest depends on it: a result slightly below 69.5 would rightly be
  // named A4.
  ASSERT_EQ(hzToMidi(halfway), 69.5);  // the round trip is exact here
  const NoteInfo info = describePitch(halfway, NamingSystem::English, kEn);
  EXPECT_EQ(info.midi, 70);
  EXPECT_EQ(info.name, "A#4");
  EXPECT_EQ(info.baseName, "A#");
  EXPECT_TRUE(info.isAccidental);
  // Cents are measured from the named note: 100 * (69.5 - 70) = -50.
  EXPECT_DOUBLE_EQ(info.cents, -50.0);
  EXPECT_EQ(midiName(69.5, NamingSystem::English, kEn), "A#4");
}

TEST(NoteNaming, JustBelowHalfNamesTheLowerNote) {
  // A distance of 1e-9 semitones is 1e-7 cents, so the expected value is 49.9999999, below 50 yet
  // within the tolerance.
  const NoteInfo info = describePitch(midiToHz(69.5 - 1e-9), NamingSystem::English, kEn);
  EXPECT_EQ(info.midi, 69);
  EXPECT_EQ(info.name, "A4");
  EXPECT_LT(info.cents, 50.0);
  EXPECT_NEAR(info.cents, 50.0, 1e-6);
  EXPECT_EQ(midiName(69.4999999, NamingSystem::English, kEn), "A4");
}

TEST(NoteNaming, CentsStayInTheHalfOpenRange) {
  // The step is 1/16, which a double holds exactly, so the sum gathers no error and lands on every
  // half semitone and on 96 itself.
  for (double m = 30.0; m <= 96.0; m += 0.0625) {
    const NoteInfo info = describePitch(midiToHz(m), NamingSystem::English, kEn);
    EXPECT_GE(info.cents, -50.0) << m;
    EXPECT_LT(info.cents, 50.0) << m;
    // midiName rounds the MIDI number directly; it names the same note as the frequency.
    EXPECT_EQ(midiName(m, NamingSystem::English, kEn), info.name) << m;
  }
}

// For -1 the octave is floor(-1 / 12) - 1 = -2 and the pitch class -1 + 12 = 11, hence B-2.
// Division that truncates toward zero would give octave -1, the name that belongs to note 11.
TEST(NoteNaming, NegativeNotesKeepPitchClassAndFloorOctave) {
  EXPECT_EQ(midiName(-1, NamingSystem::English, kEn), "B-2");
  EXPECT_EQ(midiName(-2, NamingSystem::German, kEn), "B-2");  // German B is pitch class 10
  EXPECT_EQ(midiName(-12, NamingSystem::English, kEn), "C-2");
  EXPECT_EQ(midiName(11, NamingSystem::English, kEn), "B-1");
  EXPECT_EQ(midiName(-1, NamingSystem::Japanese, kEn), "下3ロ");
  // Adding a half and rounding down gives 0 here, whereas std::round would go away from zero to -1
  // and name B-2.
  EXPECT_EQ(midiName(-0.5, NamingSystem::English, kEn), "C-1");  // half rounds up to 0
}

}  // namespace
}  // namespace larkline
