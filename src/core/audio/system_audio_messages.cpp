/*
 * Picks the text shown for two system-audio failures: Japanese has its own wording, and any other
 * language value gets the English one.
 */
#include "core/audio/system_audio_messages.h"

namespace larkline {

std::string systemAudioUnsupportedMessage(Language language) {
  return language == Language::Japanese ? "getDisplayMedia 未対応 (システム音声取得不可)"
                                        : "getDisplayMedia not supported (system audio capture unavailable)";
}

std::string systemAudioNoTrackMessage(Language language) {
  return language == Language::Japanese ? "音声トラック無し。「音声を共有」チェックを有効にしてください"
                                        : "No audio track. Please enable \"Share audio\" in the share dialog";
}

}  // namespace larkline
