#include "core/text/cause_text.h"

#include <gtest/gtest.h>

#include <string>

namespace larkline {
namespace {

TEST(CauseText, TheSoundLayersMessagesReadInJapaneseWithNamesKept) {
  const struct {
    const char* english;
    const char* japanese;
  } cases[] = {
      {"PulseAudio: no answer from the sound server", "PulseAudio: サウンドサーバーが応答しません"},
      {"PulseAudio: Connection refused", "PulseAudio: 接続が拒否されました"},
      {"input device not found: usb-mic", "入力デバイスが見つかりません: usb-mic"},
      {"lost the sound server: the connection to the sound server was lost",
       "サウンドサーバーとの接続が失われました: サウンドサーバーとの接続が切れました"},
      // The longer phrase wins over the shorter one inside it.
      {"input ended: the output device that echo cancellation listens to went away",
       "入力が終わりました: エコーキャンセルが聞いている出力デバイスがなくなりました"},
      {"echo cancellation: output device not found: lrk_speaker",
       "エコーキャンセル: 出力デバイスが見つかりません: lrk_speaker"},
      {"No such entity (no_such_sink)", "該当するものがありません (no_such_sink)"},
      // A phrase twice, and a text the table does not know.
      {"Timeout, Timeout", "時間切れ, 時間切れ"},
      {"something unforeseen", "something unforeseen"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(causeText(Language::Japanese, c.english), c.japanese);
    EXPECT_EQ(causeText(Language::English, c.english), c.english);
  }
}

TEST(CauseText, EveryPhraseOfTheTableIsReplaced) {
  // Every phrase replaced in a text made of all of them: nothing English of the table remains.
  std::string all;
  for (const auto& entry : causeTextTable()) all += std::string(entry.english) + "; ";
  const std::string japanese = causeText(Language::Japanese, all);
  for (const auto& entry : causeTextTable()) {
    EXPECT_EQ(japanese.find(entry.english), std::string::npos) << entry.english;
  }
}

}  // namespace
}  // namespace larkline
