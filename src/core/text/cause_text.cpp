/*
 * Translates failure messages by replacing known English phrases inside them and leaving the text
 * around them alone. For Japanese, causeText orders the table's entries by phrase length and then
 * replaces each phrase wherever it occurs. Matching is exact, letter case included, and ignores
 * word boundaries, so a table entry must be spelled just as the message spells it.
 */
#include "core/text/cause_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace larkline {

namespace {

// The longer of two overlapping phrases is replaced first (see causeText), so a phrase may
// contain another.
constexpr std::array kCauses = std::to_array<CauseTextEntry>({
    {"no answer from the sound server", "サウンドサーバーが応答しません"},
    {"the connection to the sound server was lost", "サウンドサーバーとの接続が切れました"},
    {"no connection to the sound server", "サウンドサーバーに接続していません"},
    {"lost the sound server", "サウンドサーバーとの接続が失われました"},
    {"the sound server refused the move", "サウンドサーバーが出力先の変更を拒否しました"},
    {"cannot read the server information", "サーバー情報を読めません"},
    {"cannot subscribe to device changes", "デバイスの変化を受け取れません"},
    {"cannot list the inputs", "入力の一覧を読めません"},
    {"cannot list the outputs", "出力の一覧を読めません"},
    {"cannot open the input", "入力を開けません"},
    {"cannot open the output", "出力を開けません"},
    {"cannot open the echo reference", "エコー参照を開けません"},
    {"the input did not start", "入力が始まりませんでした"},
    {"the output did not start", "出力が始まりませんでした"},
    {"the echo reference did not start", "エコー参照が始まりませんでした"},
    {"input device not found", "入力デバイスが見つかりません"},
    {"output device not found", "出力デバイスが見つかりません"},
    {"echo reference not found", "エコー参照が見つかりません"},
    {"the output device has no monitor", "出力デバイスにモニターがありません"},
    {"the input device went away", "入力デバイスがなくなりました"},
    {"the output device that echo cancellation listens to went away",
     "エコーキャンセルが聞いている出力デバイスがなくなりました"},
    {"input ended", "入力が終わりました"},
    {"the input is stopped", "入力は停止しています"},
    {"the input delivered nothing", "入力から何も届きません"},
    {"the output broke off", "出力が途切れました"},
    {"the tone output was closed", "参照音の出力は閉じられました"},
    {"echo cancellation", "エコーキャンセル"},
    {"no input device", "入力デバイスがありません"},
    // libpulse's own texts for the errors a desktop meets.
    {"Connection refused", "接続が拒否されました"},
    {"Connection terminated", "接続が切断されました"},
    {"Access denied", "アクセスが拒否されました"},
    {"No such entity", "該当するものがありません"},
    {"Timeout", "時間切れ"},
});

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run.
std::span<const CauseTextEntry> causeTextTable() { return kCauses; }

std::string causeText(Language language, std::string_view message) {
  std::string text(message);
  if (language == Language::English) return text;
  // Pointers are sorted because the table itself is constant and keeps its order.
  std::vector<const CauseTextEntry*> longestFirst;
  longestFirst.reserve(kCauses.size());
  for (const auto& entry : kCauses) longestFirst.push_back(&entry);
  // A short phrase can sit inside a long one: "echo cancellation" is part of "the output device
  // that echo cancellation listens to went away". Replacing the short one first would leave the
  // long one unmatched. Phrases of equal length keep their table order.
  std::stable_sort(longestFirst.begin(), longestFirst.end(),
                   [](const auto* a, const auto* b) { return a->english.size() > b->english.size(); });
  // Replaced text is Japanese and never matches an English phrase again, so one pass suffices.
  for (const auto* entry : longestFirst) {
    // After a replacement the search resumes behind the inserted Japanese, so the step is its byte
    // length, not that of the English phrase. "no input device: Timeout" takes two entries and
    // becomes "入力デバイスがありません: 時間切れ".
    for (auto at = text.find(entry->english); at != std::string::npos;
         at = text.find(entry->english, at + entry->japanese.size())) {
      text.replace(at, entry->english.size(), entry->japanese);
    }
  }
  return text;
}

}  // namespace larkline
