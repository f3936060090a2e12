/*
 * Turns stored texts into settings values, with a fallback wherever a text is missing or not
 * recognised. The two numeric settings share one lenient integer parser and then apply their own
 * list or range check. The on/off settings and the segmenter compare the whole text exactly, so
 * letter case and stray spaces count.
 */
#include "core/state/persisted_settings.h"

#include <algorithm>
#include <climits>

namespace larkline {

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<long long> parseLeadingInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isAsciiSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t firstDigit = i;
  long long magnitude = 0;
  // One more than INT_MAX, so that the negated limit is exactly INT_MIN. Clamping after each digit
  // also keeps magnitude * 10 inside long long, however long the run of digits is.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    magnitude = std::min(kLimit, magnitude * 10 + (text[i] - '0'));
    ++i;
  }
  // Blank text or a lone sign ends here, so "-" gives nothing rather than 0.
  if (i == firstDigit) return std::nullopt;
  return negative ? -magnitude : magnitude;
}

int chooseFps(const std::optional<std::string>& stored, bool phone) {
  if (stored) {
    if (const std::optional<long long> number = parseLeadingInteger(*stored)) {
      // The comparison is made in long long, so a saturated number matches no entry. "60fps" gives
      // 60, while "61" falls through to the device default.
      const auto allowed = std::ranges::find(kAllowedFps, *number);
      if (allowed != kAllowedFps.end()) return *allowed;
    }
  }
  return defaultFps(phone);
}

bool chooseEchoCancel(const std::optional<std::string>& stored) { return stored && *stored == "true"; }

bool choosePrecisePitch(const std::optional<std::string>& stored) { return !stored || *stored != "off"; }

bool choosePitchSmoothing(const std::optional<std::string>& stored) { return stored && *stored == "on"; }

NoteSegmenter chooseNoteSegmenter(const std::optional<std::string>& stored) {
  return stored && *stored == "accurate" ? NoteSegmenter::Accurate : NoteSegmenter::Simple;
}

// Clamps before narrowing, so a huge value becomes kMaxLatencyMs instead of wrapping in the cast.
int clampLatencyMs(long long ms) { return static_cast<int>(std::clamp<long long>(ms, 0, kMaxLatencyMs)); }

int chooseLatencyMs(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  const std::optional<long long> number = parseLeadingInteger(*stored);
  // A stored value out of range is dropped, not clamped: "1500" gives 0 here, while
  // clampLatencyMs(1500) gives 1000.
  if (!number || *number < 0 || *number > kMaxLatencyMs) return 0;
  return static_cast<int>(*number);
}

Language chooseLanguage(const std::optional<std::string>& stored, std::string_view preferredTag) {
  if (stored) {
    if (const std::optional<Language> language = parseLanguageCode(*stored)) return *language;
  }
  const bool japanese = preferredTag.size() >= 2 && (preferredTag[0] == 'j' || preferredTag[0] == 'J') &&
                        (preferredTag[1] == 'a' || preferredTag[1] == 'A');
  return japanese ? Language::Japanese : Language::English;
}

}  // namespace larkline
