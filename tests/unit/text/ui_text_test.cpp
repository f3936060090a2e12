/*
 * Checks the interface wording in English and Japanese against a second copy of the table written
 * out here, then checks the helpers that build longer messages from it. Each expected row is
 * looked up through lookupText, and the sizes of the two tables are compared so that an entry on
 * one side only is noticed. The later tests cover what a row-by-row comparison leaves open:
 * unknown keys, the exact UTF-8 bytes of symbols, and how labels are joined with causes, counts,
 * units and file names. The tests share nothing but constants, so they can run in any order.
 */
#include "core/text/ui_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace larkline {
namespace {

// The language is an argument of the text functions called here, so one test can check both
// languages side by side without switching and restoring a setting.
constexpr auto kEn = Language::English;
constexpr auto kJa = Language::Japanese;

// Holds pointers to string literals, which live as long as the program, so nothing is owned or
// copied. All three fields have the same type: a row with its two languages swapped still compiles
// and fails only when the test runs.
struct Row {
  const char* key;
  const char* japanese;
  const char* english;
};

// The contract: every key, both languages, character for character.
const Row kExpected[] = {
    {"settings", "設定", "Settings"},
    {"language", "言語", "Language"},
    {"start", "開始", "Start"},
    {"stop", "停止", "Stop"},
    {"hold", "HOLD", "HOLD"},
    {"follow", "追従", "Follow"},
    {"rec", "REC", "REC"},
    {"play", "再生", "Play"},
    {"silent", "無音", "Silent"},
    {"conf", "conf", "conf"},
    {"status.loading_model", "モデル読込中…", "Loading model…"},
    {"status.starting_mic", "マイク起動中…", "Starting mic…"},
    {"status.share_dialog", "画面共有ダイアログ → 音声を共有 を選択", "Share dialog → enable Share audio"},
    {"status.detecting", "検出中", "Detecting"},
    {"status.stopped", "停止", "Stopped"},
    {"status.source_switched", "入力切替", "Source switched"},
    {"status.recording", "録音中", "Recording"},
    {"status.rec_stopped", "録音停止", "Recording stopped"},
    {"status.playing", "再生中", "Playing"},
    {"status.play_done", "再生終了", "Playback finished"},
    {"status.no_recording", "録音データなし", "No recording"},
    {"status.no_history", "ピッチ履歴なし", "No pitch history"},
    {"status.saved", "保存", "Saved"},
    {"status.save_canceled", "保存中止", "Save canceled"},
    {"status.error", "エラー", "Error"},
    {"status.switch_failed", "切替失敗", "Switch failed"},
    {"status.no_microphone", "マイクが見つかりません（その入力ではコンピュータの再生音を録ることになります）",
     "No microphone found (that input would record what the computer plays)"},
    {"status.input_lost", "入力が途切れました", "Input lost"},
    {"settings.naming", "音名表記", "Note naming"},
    {"settings.confidence", "信頼度しきい値", "Confidence threshold"},
    {"settings.range_label", "表示音域", "Display range"},
    {"settings.show_full", "全表示", "Full"},
    {"settings.range_hint", "ホイール=ズーム / ピンチ・ドラッグ=移動",
     "Wheel = zoom / Pinch · drag = scroll"},
    {"settings.lower", "下限", "Lower"},
    {"settings.upper", "上限", "Upper"},
    {"settings.source", "入力ソース", "Audio source"},
    {"settings.source_mic", "マイク", "Microphone"},
    {"settings.source_system", "システム音声 (画面共有)", "System audio (screen share)"},
    {"settings.source_hint", "▶開始時の共有ダイアログで「音声を共有」必須",
     "Enable \"Share audio\" in the share dialog when starting"},
    {"settings.input_device", "入力デバイス (マイク)", "Input device (microphone)"},
    {"settings.output_device", "出力デバイス (スピーカー)", "Output device (speaker)"},
    {"settings.default", "既定", "Default"},
    {"settings.prime_hint", "🔓 押下で詳細名取得 (1回限り)",
     "Click 🔓 to unlock detailed device names (one-time)"},
    {"naming.english", "英米式 (C D E…)", "English (C D E…)"},
    {"naming.german", "ドイツ式 (C D E… H)", "German (C D E… H)"},
    {"naming.italian", "伊太利式 (ド レ ミ…)", "Italian (Do Re Mi…)"},
    {"naming.japanese", "日本式 (ハ ニ ホ…)", "Japanese (Ha Ni Ho…)"},
    {"naming.karaoke", "カラオケ式 (mid2C …)", "Karaoke (mid2C …)"},
    {"tooltip.refresh", "再取得", "Refresh"},
    {"tooltip.prime", "マイク権限取得 (デバイス名解放)", "Grant mic permission (unlock device names)"},
    {"tooltip.hold", "画面凍結 (HOLD)", "Freeze screen (HOLD)"},
    {"tooltip.follow", "現在ピッチを画面中央に追従", "Follow current pitch (auto-center)"},
    {"tooltip.rec_start", "録音開始", "Start recording"},
    {"tooltip.rec_stop", "録音停止", "Stop recording"},
    {"tooltip.full_range", "全範囲表示", "Show full range"},
    {"tooltip.settings", "設定", "Settings"},
    {"tooltip.close", "閉じる", "Close"},
    {"msg.notes_count", "音", "notes"},
    {"settings.history_seconds", "横軸 (時間)", "Time axis (seconds)"},
    {"settings.history_hint", "Shift+ホイール / 横方向ピンチ でも変更",
     "Shift+wheel / horizontal pinch also works"},
    {"settings.fps", "フレームレート", "Frame rate"},
    {"settings.fps_hint", "高すぎると CPU/バッテリー負荷増", "Higher = more CPU/battery usage"},
    {"settings.input_threshold", "入力しきい値", "Input threshold"},
    {"settings.input_threshold_hint", "この音量以下は無音扱い (背景ノイズ除去)",
     "Below this level treated as silent (noise gate)"},
    {"settings.echo_cancel", "エコーキャンセル", "Echo cancellation"},
    {"settings.echo_cancel_hint",
     "スピーカー音の自己検出抑止。OFFで生入力 (環境次第で過剰減衰回避)。設定変更でマイク再接続。",
     "Suppress speaker self-detection. OFF for raw input (avoids over-attenuation in some setups). Changing "
     "reconnects the mic."},
    {"settings.latency", "遅延 (出力→マイク)", "Latency (output to microphone)"},
    {"settings.latency_measure", "遅延を測定", "Measure latency"},
    {"settings.latency_hint",
     "スピーカーから短い音を鳴らし、マイクに届くまでの時間を測ります (約 5 秒、お静かに)。手で調整も可。",
     "Plays short chirps through the speaker and times their return in the microphone (about 5 s; keep "
     "quiet). The value can also be set by hand."},
    {"settings.latency_measuring", "測定中…", "Measuring…"},
    {"settings.latency_measured", "測定結果: ", "Measured: "},
    {"settings.latency_nothing",
     "音が戻ってきませんでした。ヘッドホンではなくスピーカーを使い、ミュートを解除して音量を上げてください。",
     "Nothing came back: use the speakers rather than headphones, unmute the output and turn it up."},
    {"settings.latency_failed", "測定できません: ", "Cannot measure: "},
    {"settings.latency_stop_first", "モニターを停止してから測定してください", "Stop monitoring to measure"},
    {"settings.precise", "精密ピッチ", "Precise pitch"},
    {"settings.precise_hint",
     "各フレームの音程を波形から数セントの精度で測り直す (モデルの値から最大 60 セント)",
     "Measures each frame's pitch again in the waveform, to a few cents (at most 60 cents from the model's "
     "value)"},
    {"settings.smooth", "ピッチの平滑化", "Pitch smoothing"},
    {"settings.smooth_hint",
     "前後のフレームから最も確からしい音程の流れを選び、一瞬のオクターブ跳びを除く (表示は最大 128 ms "
     "遅れる)",
     "Follows the most likely pitch line through neighbouring frames, removing momentary octave jumps (the "
     "line shows up to 128 ms later)"},
    {"guide", "ガイド", "Guide"},
    {"guide.none", "ガイドなし (MIDI または音声ファイルを開く)", "No guide (open a MIDI or audio file)"},
    {"guide.reading", "ガイドを解析中", "Reading the guide"},
    {"guide.open", "開く…", "Open…"},
    {"guide.remove", "外す", "Remove"},
    {"guide.error", "ガイドを読めません", "Cannot use the guide"},
    {"guide.midi_files", "MIDI", "MIDI"},
    {"guide.audio_files", "音声", "Audio"},
    {"guide.transpose", "移調 (半音)", "Transpose (semitones)"},
    {"guide.loop", "ループ", "Loop"},
    {"guide.loop_hint", "範囲 (秒) を繰り返す", "Repeats the range (seconds)"},
    {"guide.latency_hint", "採点は「遅延 (出力→マイク)」の値だけ前のガイドと比べる",
     "Scoring allows for the “Latency (output to microphone)” setting"},
    {"guide.score", "採点", "Score"},
    {"guide.notes_hit", "的中", "notes hit"},
    {"guide.no_score", "採点なし (ガイドを読み込み、開始と停止で採点)",
     "No score (load a guide, then Start and Stop)"},
    {"guide.echo_warning",
     "ガイドの音がマイクに入っています。ヘッドホンを使うか、エコーキャンセルをオンにしてください",
     "The microphone hears the guide: use headphones or turn on echo cancellation"},
    {"export", "エクスポート", "Export"},
    {"about", "Larkline について", "About Larkline"},
    {"about.version", "バージョン", "Version"},
    {"about.license", "ライセンス", "License"},
    {"about.model", "ピッチモデル", "Pitch model"},
    {"about.license_unavailable", "ライセンス文を読み込めません", "The license text is unavailable"},
    {"a11y.on", "オン", "On"},
    {"a11y.off", "オフ", "Off"},
    {"a11y.graph", "ピッチグラフ", "Pitch graph"},
    {"a11y.note", "現在の音", "Current note"},
    {"export.notes_csv", "音符CSV", "Notes CSV"},
    {"export.score_csv", "採点CSV", "Score CSV"},
    {"status.take_cut", "テイクの最初の 60 分のみ", "first 60 minutes of the take only"},
    {"settings.segmenter", "音符の検出", "Note detection"},
    {"settings.segmenter_hint", "MIDI・音符CSVの書き出しとグラフの音符に使う",
     "Used by the MIDI and Notes CSV exports and the notes on the graph"},
    {"segmenter.simple", "シンプル", "Simple"},
    {"segmenter.accurate", "高精度", "Accurate"},
    {"note.scoop", "しゃくり", "scoop"},
    {"note.vibrato", "ビブラート", "vibrato"},
    {"note.drift", "ドリフト", "drift"},
    {"note.spread", "ばらつき", "spread"},
};

// Adding, removing or rewording a text in the table means making the same change in kExpected, or
// this test fails.
TEST(UiText, EveryKeyInBothLanguages) {
  for (const Row& row : kExpected) {
    // A key the table lacks comes back as itself, so its absence normally shows up here as a
    // mismatch. The exception is "conf", whose text equals its key in both languages: a hit and a
    // miss look alike for it.
    EXPECT_EQ(lookupText(kJa, row.key), row.japanese) << row.key;
    EXPECT_EQ(lookupText(kEn, row.key), row.english) << row.key;
  }
  // The loop visits only the expected keys, so an entry that exists in the table alone would pass
  // it unseen. The count also changes when "conf" disappears, which the loop cannot detect.
  EXPECT_EQ(uiTextTable().size(), std::size(kExpected)) << "the table holds a key the contract lacks";
}

// Collects the keys that have a text in each language and compares the two sets, without relying
// on kExpected.
TEST(UiText, BothLanguagesHoldExactlyTheSameKeys) {
  // The sets hold views rather than strings, so the characters behind the keys must outlive the
  // loop that gathers them.
  std::set<std::string_view> japaneseKeys;
  std::set<std::string_view> englishKeys;
  for (const UiTextEntry& entry : uiTextTable()) {
    // An empty key with both texts would enter both sets once and satisfy the two comparisons at
    // the end, so it has to be ruled out separately.
    EXPECT_FALSE(entry.key.empty());
    // An entry without a Japanese text stays out of this set but still enters the English one,
    // which makes the sets differ by exactly that key.
    if (!entry.japanese.empty()) japaneseKeys.insert(entry.key);
    if (!entry.english.empty()) englishKeys.insert(entry.key);
  }
  EXPECT_EQ(japaneseKeys, englishKeys);
  // A set keeps a repeated key once, so a duplicate leaves it smaller than the table. An entry
  // with no text in either language is missing from both sets, which keeps them equal; only this
  // size check reveals it.
  EXPECT_EQ(japaneseKeys.size(), uiTextTable().size()) << "a key is listed twice or has no text";
}

// An unknown key is handed back as the text, in either language, so a mistyped key appears in the
// interface as the key itself. Code that needs to know whether a key exists cannot tell from the
// result alone.
TEST(UiText, MissingKeyComesBackAsItselfWithoutFallBack) {
  EXPECT_EQ(lookupText(kEn, "status.nonexistent"), "status.nonexistent");
  EXPECT_EQ(lookupText(kJa, "status.nonexistent"), "status.nonexistent");
  EXPECT_EQ(lookupText(kEn, ""), "");
  EXPECT_EQ(lookupText(kEn, "Settings"), "Settings");  // keys are case-sensitive
  // Known keys with the same "status." prefix still resolve, so the misses above come from the
  // whole key and not from its prefix.
  EXPECT_EQ(lookupText(kEn, "status.saved"), "Saved");
  EXPECT_EQ(lookupText(kJa, "status.saved"), "保存");
}

// Equal texts in both languages are valid entries. A check that treated them as missing
// translations would wrongly report these keys.
TEST(UiText, HoldAndConfAreTheSameInBothLanguages) {
  EXPECT_EQ(lookupText(kEn, "hold"), "HOLD");
  EXPECT_EQ(lookupText(kJa, "hold"), "HOLD");
  EXPECT_EQ(lookupText(kEn, "conf"), "conf");
  EXPECT_EQ(lookupText(kJa, "conf"), "conf");
  EXPECT_EQ(lookupText(kJa, "rec"), "REC");
}

// The special characters, as UTF-8 bytes of their code points.
TEST(UiText, SpecialCharactersAreTheListedCodePoints) {
  // The escapes state the expected bytes without depending on how an editor shows or saves the
  // symbol. E2 80 A6 carries the payload bits 0010, 000000 and 100110, which together make 0x2026:
  // one ellipsis character, not three full stops.
  EXPECT_EQ(lookupText(kEn, "status.loading_model"), "Loading model\xE2\x80\xA6");  // U+2026
  // A hex escape swallows every hex digit that follows it. The space after \x92 ends it; without
  // the space, the "e" of "enable" would be read as part of the escape.
  EXPECT_EQ(lookupText(kEn, "status.share_dialog"),
            "Share dialog \xE2\x86\x92 enable Share audio");                                         // U+2192
  // Code points from U+0080 to U+07FF take two bytes in UTF-8, so this symbol is one byte shorter
  // than the arrow above.
  EXPECT_EQ(lookupText(kEn, "settings.range_hint"), "Wheel = zoom / Pinch \xC2\xB7 drag = scroll");  // U+00B7
  // A code point above U+FFFF takes four bytes in UTF-8, so this entry also covers text beyond the
  // three-byte range.
  EXPECT_EQ(lookupText(kEn, "settings.prime_hint"),
            "Click \xF0\x9F\x94\x93 to unlock detailed device names (one-time)");  // U+1F513
  // ▶ U+25B6 and the corner brackets 「 U+300C 」 U+300D.
  EXPECT_EQ(lookupText(kJa, "settings.source_hint"),
            "\xE2\x96\xB6開始時の共有ダイアログで\xE3\x80\x8C音声を共有\xE3\x80\x8D必須");
}

// The double quotes are part of the displayed text and must survive; the backslashes exist only in
// the C++ literal. The Japanese text uses corner brackets in the same place.
TEST(UiText, EnglishSourceHintKeepsItsDoubleQuotes) {
  EXPECT_EQ(lookupText(kEn, "settings.source_hint"),
            "Enable \"Share audio\" in the share dialog when starting");
}

// Each label is a symbol, one space and the word from the table, so rewording "start", "stop" or
// "play" changes the button as well. Start and play carry the same triangle and differ only in the
// word.
TEST(UiText, TransportButtons) {
  EXPECT_EQ(startButtonText(kEn), "\xE2\x96\xB6 Start");  // U+25B6
  EXPECT_EQ(startButtonText(kJa), "▶ 開始");
  EXPECT_EQ(stopButtonText(kEn), "\xE2\x96\xA0 Stop");  // U+25A0
  EXPECT_EQ(stopButtonText(kJa), "■ 停止");
  EXPECT_EQ(playButtonText(kEn), "▶ Play");
  EXPECT_EQ(playButtonText(kJa), "▶ 再生");
  // The flag chooses the circle, filled for true and hollow for false, while the word stays the
  // same.
  EXPECT_EQ(recButtonText(kEn, true), "\xE2\x97\x8F REC");   // U+25CF
  EXPECT_EQ(recButtonText(kEn, false), "\xE2\x97\x8B REC");  // U+25CB
  EXPECT_EQ(recButtonText(kJa, true), "● REC");
}

// A failure message is the label from the table, a colon and the cause. In Japanese the cause is
// translated too, phrase by phrase.
TEST(UiText, StatusMessages) {
  EXPECT_EQ(startFailedText(kEn, "Permission denied"), "Error: Permission denied");
  // This cause stays in English after the Japanese label: a phrase without a translation is passed
  // through rather than dropped.
  EXPECT_EQ(startFailedText(kJa, "Permission denied"), "エラー: Permission denied");
  EXPECT_EQ(switchFailedText(kEn, "busy"), "Switch failed: busy");
  EXPECT_EQ(switchFailedText(kJa, "busy"), "切替失敗: busy");
  EXPECT_EQ(inputLostText(kEn, "the input device went away"), "Input lost: the input device went away");
  EXPECT_EQ(inputLostText(kJa, "the input device went away"),
            "入力が途切れました: 入力デバイスがなくなりました");
  // Two known phrases in one cause are replaced separately, while the name PulseAudio and the
  // colons between the parts stay where they are.
  EXPECT_EQ(
      startFailedText(kJa, "PulseAudio: cannot read the server information: no answer from the sound server"),
      "エラー: PulseAudio: サーバー情報を読めません: サウンドサーバーが応答しません");
  // The length is cut to whole seconds: 3.999 gives 3, where rounding to the nearest would give 4.
  EXPECT_EQ(recordingStoppedText(kEn, 3.0), "Recording stopped (3s)");
  EXPECT_EQ(recordingStoppedText(kEn, 3.999), "Recording stopped (3s)");  // rounded down
  // A recording shorter than a second still reports a length, as 0s.
  EXPECT_EQ(recordingStoppedText(kJa, 0.4), "録音停止 (0s)");
  // Lengths above a minute stay in seconds: 125.5 becomes 125s and is not split into minutes.
  EXPECT_EQ(recordingStoppedText(kEn, 125.5), "Recording stopped (125s)");
}

// The file name goes in unchanged, whether it is a bare name or a full path. The MIDI variant adds
// the note count with the word from "msg.notes_count".
TEST(UiText, ExportResults) {
  EXPECT_EQ(savedText(kEn, "take.wav"), "Saved: take.wav");
  EXPECT_EQ(savedText(kJa, "/home/u/take.csv"), "保存: /home/u/take.csv");
  EXPECT_EQ(savedMidiText(kEn, "take.mid", 12), "Saved: take.mid (12 notes)");
  EXPECT_EQ(savedMidiText(kJa, "take.mid", 12), "保存: take.mid (12 音)");
  // An export without notes is still reported as saved, with its count of zero.
  EXPECT_EQ(savedMidiText(kEn, "take.mid", 0), "Saved: take.mid (0 notes)");
}

// The value arrives as finished text, so the number of decimals is the caller's choice and a note
// name works as well as a number.
TEST(UiText, SettingsRowWithValue) {
  EXPECT_EQ(settingsRowText(kEn, "settings.confidence", "0.40"), "Confidence threshold: 0.40");
  // The unit is appended exactly as given. " dB" brings its own space and yields "-55 dB", while
  // the "s" used below yields "30.0s".
  EXPECT_EQ(settingsRowText(kEn, "settings.input_threshold", "-55", " dB"), "Input threshold: -55 dB");
  EXPECT_EQ(settingsRowText(kJa, "settings.input_threshold", "-55", " dB"), "入力しきい値: -55 dB");
  EXPECT_EQ(settingsRowText(kEn, "settings.history_seconds", "30.0", "s"), "Time axis (seconds): 30.0s");
  EXPECT_EQ(settingsRowText(kJa, "settings.lower", "F#1"), "下限: F#1");
}

}  // namespace
}  // namespace larkline
