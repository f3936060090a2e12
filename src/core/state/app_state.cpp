/*
 * Builds the interface's state from stored settings and writes later changes back as text. At
 * construction each stored text, or none, passes through a choose function that settles the
 * starting value. A setter updates its cell first and then saves under the key that the
 * constructor reads. Both directions go through two helpers that keep the store's standard
 * exceptions from reaching callers.
 */
#include "core/state/app_state.h"

#include <algorithm>
#include <exception>

#include "core/state/persisted_settings.h"
#include "core/state/user_agent.h"

namespace larkline {

namespace {

// An empty list, or one without a voiced frame, gives none; the latter costs a full scan.
std::optional<PitchFrame> newestVoiced(const std::vector<PitchFrame>& frames) {
  // From the end: while singing the newest voiced frame is a few frames back at most.
  const auto newest =
      std::find_if(frames.rbegin(), frames.rend(), [](const PitchFrame& f) { return f.voiced; });
  if (newest == frames.rend()) return std::nullopt;
  return *newest;
}

}  // namespace

// Members initialise in the header's declaration order, not this list's: isPhone_ must precede
// inputThresholdDb and fps_, and lang_ must precede documentLanguage_. The lastVoicedFrame lambda
// runs at its first read, not here, and subscribes to frames.
AppState::AppState(const AppEnvironment& environment)
    : store_(environment.store),
      isPhone_(environment.userAgent && larkline::isPhone(*environment.userAgent)),
      lastVoicedFrame([this] { return newestVoiced(*frames.get()); }),
      inputThresholdDb(defaultInputThresholdDb(isPhone_)),
      echoCancel_(chooseEchoCancel(readSetting(kEchoCancelKey))),
      fps_(chooseFps(readSetting(kFpsKey), isPhone_)),
      lang_(chooseLanguage(readSetting(kLangKey), environment.preferredLanguage)),
      documentLanguage_(lang_.peek()),
      precisePitch_(choosePrecisePitch(readSetting(kPrecisePitchKey))),
      pitchSmoothing_(choosePitchSmoothing(readSetting(kPitchSmoothingKey))),
      noteSegmenter_(chooseNoteSegmenter(readSetting(kNoteSegmenterKey))),
      latencyMs_(chooseLatencyMs(readSetting(kLatencyKey))) {}

// Runs during construction, while later members do not exist yet, so it may use only store_.
std::optional<std::string> AppState::readSetting(std::string_view key) const {
  try {
    return store_.getItem(key);
  } catch (const std::exception&) {
    return std::nullopt;  // an unavailable store counts as nothing stored
  }
}

void AppState::writeSetting(std::string_view key, std::string_view value) {
  try {
    store_.setItem(key, value);
  } catch (const std::exception&) {
    // The value stays changed for this run and is lost at the next start.
  }
}

// Outside a watcher, observers of lang run while documentLanguage still holds the old language.
void AppState::setLang(Language language) {
  lang_.set(language);
  writeSetting(kLangKey, languageCode(language));
  documentLanguage_.set(language);
}

void AppState::setFps(int framesPerSecond) {
  fps_.set(framesPerSecond);
  writeSetting(kFpsKey, std::to_string(framesPerSecond));
}

void AppState::setEchoCancel(bool on) {
  echoCancel_.set(on);
  writeSetting(kEchoCancelKey, echoCancelText(on));
}

void AppState::setPrecisePitch(bool on) {
  precisePitch_.set(on);
  writeSetting(kPrecisePitchKey, precisePitchText(on));
}

void AppState::setPitchSmoothing(bool on) {
  pitchSmoothing_.set(on);
  writeSetting(kPitchSmoothingKey, pitchSmoothingText(on));
}

void AppState::setNoteSegmenter(NoteSegmenter segmenter) {
  noteSegmenter_.set(segmenter);
  writeSetting(kNoteSegmenterKey, noteSegmenterSettingText(segmenter));
}

// Clamping once gives cell and store the same number: -5 becomes 0 in both. An unchanged value
// wakes no observer but is still written.
void AppState::setLatencyMs(int ms) {
  const int clamped = clampLatencyMs(ms);
  latencyMs_.set(clamped);
  writeSetting(kLatencyKey, std::to_string(clamped));
}

}  // namespace larkline
