/*
 * Builds the interface's wording in Japanese or English from one constant table of keyed texts.
 * Plain labels come straight from lookupText as views, while composed texts (a button with its
 * symbol, a status with a cause, path or count) look up their labels the same way and join the
 * parts into a new string. Failure causes pass through causeText first, so that label and cause
 * appear in the same language. No current language is kept here: a text built earlier does not
 * follow a language change and has to be built again.
 */
#include "core/text/ui_text.h"

#include <array>
#include <cmath>

#include "core/text/cause_text.h"

namespace larkline {
namespace {

// Character for character: "…" is U+2026, "→" U+2192, "·" U+00B7, "▶" U+25B6,
// "🔓" U+1F513, 「」 U+300C U+300D.
constexpr std::array kTable = std::to_array<UiTextEntry>({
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
    {"about", "Larkline について", "About Larkline"},
    {"about.version", "バージョン", "Version"},
    {"about.license", "ライセンス", "License"},
    {"about.model", "ピッチモデル", "Pitch model"},
    {"about.license_unavailable", "ライセンス文を読み込めません", "The license text is unavailable"},
    {"a11y.on", "オン", "On"},
    {"a11y.off", "オフ", "Off"},
    {"a11y.graph", "ピッチグラフ", "Pitch graph"},
    {"a11y.note", "現在の音", "Current note"},
});

// The separator is an ASCII colon and one space in both languages. It is added even when rest is
// empty, so the label then ends in ": ".
std::string joinWithColon(std::string_view label, std::string_view rest) {
  std::string text(label);
  text += ": ";
  text += rest;
  return text;
}

// The symbol is copied as given, with any space it carries, so callers include the blank after it.
// Only the word that follows depends on the language.
std::string prefixed(std::string_view symbol, Language language, std::string_view key) {
  std::string text(symbol);
  text += lookupText(language, key);
  return text;
}

}  // namespace

// The span views the constant table itself, so callers may keep it, and the views inside its
// entries, for the whole run.
std::span<const UiTextEntry> uiTextTable() { return kTable; }

// A hit returns a view into the table, valid for the whole run. A miss returns the caller's own
// key, and that view lives only as long as the text behind key. The functions below copy the
// result into a string at once; a caller that builds its key at run time must do likewise or keep
// the key alive.
std::string_view lookupText(Language language, std::string_view key) {
  // A linear search: 65 short keys, looked up when a view is built or the language changes.
  for (const UiTextEntry& entry : kTable) {
    // The key must match in full, letter case included. If a key were entered twice, the first
    // entry would win and the second would never be reached. Any language value other than
    // Japanese reads the English column.
    if (entry.key == key) return language == Language::Japanese ? entry.japanese : entry.english;
  }
  // An unknown key is shown as itself, so a missing entry appears on screen as its key rather than
  // as an empty label.
  return key;
}

// Start and play share the triangle, so only the word tells them apart: "▶ Start" and "▶ Play" in
// English, "▶ 開始" and "▶ 再生" in Japanese.
std::string startButtonText(Language language) { return prefixed("▶ ", language, "start"); }
std::string stopButtonText(Language language) { return prefixed("■ ", language, "stop"); }
std::string playButtonText(Language language) { return prefixed("▶ ", language, "play"); }

// The circle alone carries the state, filled while recording and hollow otherwise, because the
// "rec" entry reads REC in both languages: "● REC" or "○ REC".
std::string recButtonText(Language language, bool recording) {
  return prefixed(recording ? "● " : "○ ", language, "rec");
}

// The messages come from the sound layer in English: their causes are worded in `language`.
std::string startFailedText(Language language, std::string_view message) {
  // The label is looked up whole, while the cause is translated phrase by phrase, so a device name
  // inside message survives. The message "Timeout" gives "Error: Timeout" in English and "エラー:
  // 時間切れ" in Japanese.
  return joinWithColon(lookupText(language, "status.error"), causeText(language, message));
}

// Built like startFailedText, so the label alone tells a failed switch from a failed start. An
// empty message still leaves the label with its colon.
std::string switchFailedText(Language language, std::string_view message) {
  return joinWithColon(lookupText(language, "status.switch_failed"), causeText(language, message));
}

// The reason "input ended" gives "Input lost: input ended" in English and "入力が途切れました: 入力が終わりました"
// in Japanese.
std::string inputLostText(Language language, std::string_view reason) {
  return joinWithColon(lookupText(language, "status.input_lost"), causeText(language, reason));
}

std::string recordingStoppedText(Language language, double seconds) {
  // Negative values and NaN both fail the comparison with zero and become 0 before the cast. Other
  // values are rounded down, so 12.9 gives 12 and 0.4 gives 0. The whole seconds must fit in long
  // long, so seconds has to be finite.
  const auto wholeSeconds = static_cast<long long>(std::floor(seconds > 0.0 ? seconds : 0.0));
  std::string text(lookupText(language, "status.rec_stopped"));
  // The parentheses and the "s" are the same in both languages: 12.9 seconds reads "Recording
  // stopped (12s)" or "録音停止 (12s)".
  text += " (";
  text += std::to_string(wholeSeconds);
  text += "s)";
  return text;
}

// The path goes in verbatim and must not pass through causeText: a file called "Timeout.wav" would
// have part of its name translated in Japanese, and the text would no longer name the saved file.
std::string savedText(Language language, std::string_view path) {
  return joinWithColon(lookupText(language, "status.saved"), path);
}

// Extends savedText, so a change to that wording or its separator shows here too. For "a.mid" with
// 12 notes the result is "Saved: a.mid (12 notes)" or "保存: a.mid (12 音)".
std::string savedMidiText(Language language, std::string_view path, int noteCount) {
  std::string text = savedText(language, path);
  text += " (";
  text += std::to_string(noteCount);
  text += ' ';
  text += lookupText(language, "msg.notes_count");
  text += ')';
  return text;
}

// Only the label is looked up; value arrives already formatted and is shown as it is. With the key
// "settings.fps", the value "60" and the unit " fps", the English row reads "Frame rate: 60 fps".
std::string settingsRowText(Language language, std::string_view labelKey, std::string_view value,
                            std::string_view unit) {
  std::string text = joinWithColon(lookupText(language, labelKey), value);
  // No space is put before the unit, so a caller that wants one includes it in unit. An empty unit
  // ends the row at the value.
  text += unit;
  return text;
}

}  // namespace larkline
