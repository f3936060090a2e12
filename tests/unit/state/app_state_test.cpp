/*
 * Checks how AppState starts from stored texts and its environment, and how later changes reach
 * watchers and the store. Most tests fill a MemoryKeyValueStore, build an AppState over it and
 * read the cells with peek, which subscribes nothing. The store has to be filled, or set to fail,
 * before the AppState is built, because the settings are read at that moment. Tests of persistence
 * build a second AppState over the same store, so the stored text is all that links the two. The
 * last tests count watcher runs to pin down which changes notify.
 */
#include "core/state/app_state.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/state/memory_key_value_store.h"
#include "core/state/persisted_settings.h"
#include "core/state/user_agent.h"
#include "core/state/watch.h"
#include "owned_cell_test_access.h"

namespace larkline {
namespace {

using StoredItems = std::map<std::string, std::string, std::less<>>;

// A null user agent becomes an empty optional in environment(), which is how these tests describe
// a desktop.
constexpr const char* kDesktop = nullptr;
constexpr const char* kAndroidPhone = "Mozilla/5.0 (Linux; Android 14; Pixel 8) Mobile";

// The null test has to come first: building a std::string from a null pointer is undefined
// behaviour.
AppEnvironment environment(KeyValueStore& store, const char* userAgent, std::string preferred) {
  return {store, userAgent ? std::optional<std::string>(userAgent) : std::nullopt, std::move(preferred)};
}

// A marker counts anywhere in the text and in either case, and an iPad counts as a phone too. The
// near miss "Andoid" and the empty text do not.
TEST(IsPhone, LooksForThePhoneMarkersIgnoringCase) {
  const struct {
    const char* userAgent;
    bool phone;
  } cases[] = {
      {"Mozilla/5.0 (Linux; Android 14)", true},
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", true},
      {"Mozilla/5.0 (iPad; CPU OS 17_0)", true},
      {"Mozilla/5.0 (iPod touch)", true},
      {"something ANDROID something", true},
      {"iphone", true},
      {"Mozilla/5.0 (X11; Linux x86_64)", false},
      {"Mozilla/5.0 (Macintosh; Intel Mac OS X)", false},
      {"Andoid", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPhone(c.userAgent), c.phone) << c.userAgent;
}

// Leading white space and one sign are accepted, then digits are taken up to the first other
// character: "60.5" gives 60, "1e3" gives 1 and "0x3C" stops at the x with 0. Without a digit in
// that place, as in "+-5", there is no number, which differs from reading 0. A huge number stops
// at 2147483648, one above the largest 32-bit int, instead of wrapping round to a plausible value.
TEST(PersistedSettings, LeadingIntegerFollowsParseIntRules) {
  const struct {
    const char* text;
    std::optional<long long> number;
  } cases[] = {
      {"144", 144},
      {"61", 61},
      {"120abc", 120},
      {"  +60", 60},
      {"\t\n 30", 30},
      {"-60", -60},
      {"60.5", 60},
      {"0x3C", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"1e3", 1},
      {"99999999999999999999999", 2147483648LL},
  };
  for (const auto& c : cases) EXPECT_EQ(parseLeadingInteger(c.text), c.number) << '"' << c.text << '"';
}

// One start: the stored texts and the environment going in, then the values expected in the cells.
struct StartCase {
  const char* name;
  // Serves twice: it fills the store, and it is what the store must still hold afterwards.
  StoredItems stored;
  const char* userAgent;
  const char* preferred;
  // Expected of both lang and documentLanguage.
  Language lang;
  int fps;
  bool echoCancel;
  // Follows the kind of device and has no stored text in these cases: -50 on a phone, -55 on a
  // desktop.
  int inputThresholdDb;
};

// A stored text that is refused counts as absent, so the default of the device or system applies:
// "61" gives 60 on a desktop but 30 on a phone. The settings are judged one by one: a phone with "
// +60" stored runs at 60 fps and still keeps its threshold of -50.
TEST(AppStateStart, ReadsValidatesAndDefaultsThePersistedSettings) {
  const StartCase cases[] = {
      {"nothing stored, desktop, ja-JP", {}, kDesktop, "ja-JP", Language::Japanese, 60, false, -55},
      {"nothing stored, phone, English", {}, kAndroidPhone, "en-US", Language::English, 30, false, -50},
      {"preferred tag ja", {}, kDesktop, "ja", Language::Japanese, 60, false, -55},
      {"preferred tag JA-jp is lower-cased", {}, kDesktop, "JA-jp", Language::Japanese, 60, false, -55},
      {"preferred tag jv is not Japanese", {}, kDesktop, "jv", Language::English, 60, false, -55},
      {"no preferred tag", {}, kDesktop, "", Language::English, 60, false, -55},
      {"fps 144", {{"lrk.fps", "144"}}, kDesktop, "en", Language::English, 144, false, -55},
      {"fps 61 refused", {{"lrk.fps", "61"}}, kDesktop, "en", Language::English, 60, false, -55},
      {"fps 61 refused on a phone",
       {{"lrk.fps", "61"}},
       kAndroidPhone,
       "en",
       Language::English,
       30,
       false,
       -50},
      {"fps 120abc", {{"lrk.fps", "120abc"}}, kDesktop, "en", Language::English, 120, false, -55},
      {"fps with space and sign",
       {{"lrk.fps", "  +60"}},
       kAndroidPhone,
       "en",
       Language::English,
       60,
       false,
       -50},
      {"fps empty", {{"lrk.fps", ""}}, kDesktop, "en", Language::English, 60, false, -55},
      {"fps 15 and 240", {{"lrk.fps", "240"}}, kDesktop, "en", Language::English, 240, false, -55},
      {"lang en over a Japanese system",
       {{"lrk.lang", "en"}},
       kDesktop,
       "ja-JP",
       Language::English,
       60,
       false,
       -55},
      {"lang ja over an English system",
       {{"lrk.lang", "ja"}},
       kDesktop,
       "en-GB",
       Language::Japanese,
       60,
       false,
       -55},
      {"lang JA refused, tag decides (en)",
       {{"lrk.lang", "JA"}},
       kDesktop,
       "en-US",
       Language::English,
       60,
       false,
       -55},
      {"lang JA refused, tag decides (ja)",
       {{"lrk.lang", "JA"}},
       kDesktop,
       "ja-JP",
       Language::Japanese,
       60,
       false,
       -55},
      {"lang fr refused", {{"lrk.lang", "fr"}}, kDesktop, "en", Language::English, 60, false, -55},
      {"echo true", {{"lrk.echoCancel", "true"}}, kDesktop, "en", Language::English, 60, true, -55},
      {"echo false", {{"lrk.echoCancel", "false"}}, kDesktop, "en", Language::English, 60, false, -55},
      {"echo 1 is off", {{"lrk.echoCancel", "1"}}, kDesktop, "en", Language::English, 60, false, -55},
      {"echo TRUE is off", {{"lrk.echoCancel", "TRUE"}}, kDesktop, "en", Language::English, 60, false, -55},
  };
  for (const StartCase& c : cases) {
    // Names the case in a failure message, since every case shares the same expectations.
    SCOPED_TRACE(c.name);
    MemoryKeyValueStore store(c.stored);
    const AppState state(environment(store, c.userAgent, c.preferred));
    EXPECT_EQ(state.lang().peek(), c.lang);
    EXPECT_EQ(state.documentLanguage().peek(), c.lang);
    EXPECT_EQ(state.fps().peek(), c.fps);
    EXPECT_EQ(state.echoCancel().peek(), c.echoCancel);
    EXPECT_EQ(state.inputThresholdDb.peek(), c.inputThresholdDb);
    EXPECT_EQ(store.items(), c.stored);  // reading never rewrites a stored text
  }
}

TEST(AppStateStart, EveryOtherValueStartsAtItsDefault) {
  MemoryKeyValueStore store;
  const AppState state(environment(store, kDesktop, "en"));
  EXPECT_FALSE(state.isPhone());
  EXPECT_EQ(state.historySeconds.peek(), 30);
  // The list cells start out holding an empty list, not a null pointer, so a reader can
  // dereference them at once.
  EXPECT_TRUE(state.frames.peek()->empty());
  EXPECT_EQ(state.lastVoicedFrame.peek(), std::nullopt);
  EXPECT_EQ(state.namingSystem.peek(), NamingSystem::English);
  EXPECT_EQ(state.confidenceThreshold.peek(), 0.4);
  // Lies below the starting threshold of either kind of device, -55 or -50.
  EXPECT_EQ(state.inputLevelDb.peek(), -100);
  EXPECT_EQ(state.viewLowerMidi.peek(), 36);
  EXPECT_EQ(state.viewUpperMidi.peek(), 84);
  EXPECT_FALSE(state.held.peek());
  EXPECT_FALSE(state.running.peek());
  EXPECT_FALSE(state.recording.peek());
  EXPECT_FALSE(state.settingsOpen.peek());
  EXPECT_TRUE(state.following.peek());
  EXPECT_TRUE(state.presses.peek()->empty());
  EXPECT_EQ(state.inputSource.peek(), InputSource::Mic);
  EXPECT_TRUE(state.inputDevices.peek()->empty());
  EXPECT_TRUE(state.outputDevices.peek()->empty());
  EXPECT_EQ(state.inputDeviceId.peek(), "default");
  EXPECT_EQ(state.outputDeviceId.peek(), "default");
  EXPECT_FALSE(state.labelsAvailable.peek());
}

TEST(AppStateSettings, SettersSetFirstThenWriteTheStoredText) {
  MemoryKeyValueStore store;
  AppState state(environment(store, kDesktop, "ja-JP"));
  std::vector<std::string> seenByWatcher;
  // The handle has to be kept: a watcher stops when its Watch is destroyed. The selector reads
  // both cells with get, so a change to either one wakes the action.
  const Watch w = watchChanges(
      [&] { return std::to_string(state.fps().get()) + "/" + (state.echoCancel().get() ? "on" : "off"); },
      [&](const std::string& now) {
        // The watcher sees the new value before the store is written.
        seenByWatcher.push_back(now + " stored " + std::to_string(store.items().count("lrk.fps")) + "," +
                                std::to_string(store.items().count("lrk.echoCancel")));
      });

  state.setFps(144);
  state.setEchoCancel(true);
  state.setLang(Language::English);
  // Each entry shows the store as it was during the set. For the first, neither key exists yet;
  // for the second, the fps text is written but the echo text is not. setLang adds no entry
  // because the selector does not read the language.
  EXPECT_EQ(seenByWatcher, (std::vector<std::string>{"144/off stored 0,0", "144/on stored 1,0"}));
  // Comparing the whole map also shows that no setter wrote a key besides its own.
  EXPECT_EQ(store.items(), (StoredItems{{"lrk.fps", "144"}, {"lrk.echoCancel", "true"}, {"lrk.lang", "en"}}));
  EXPECT_EQ(state.documentLanguage().peek(), Language::English);

  // Switching off stores "false" instead of removing the key; at() would throw if the key were
  // gone.
  state.setEchoCancel(false);
  EXPECT_EQ(store.items().at("lrk.echoCancel"), "false");
}

// The on/off pitch settings: precise pitch is on unless "off" is stored, smoothing is off unless
// "on" is stored, and each writes "on" / "off".
TEST(AppStateSettings, PitchSwitchesFollowTheirStoredTextAndPersist) {
  // Member pointers let one loop run the same steps over both settings.
  struct Switch {
    const char* key;
    const Cell<bool>& (AppState::*cell)() const;
    void (AppState::*set)(bool);
  };
  const struct {
    Switch setting;
    // Empty means that the key is absent, which is a different case from a stored empty text.
    std::optional<std::string> stored;
    bool on;
  } cases[] = {
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, std::nullopt, true},
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, "on", true},
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, "off", false},
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, "OFF", true},
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, "false", true},
      {{"lrk.precise", &AppState::precisePitch, &AppState::setPrecisePitch}, "", true},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, std::nullopt, false},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, "on", true},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, "off", false},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, "ON", false},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, "true", false},
      {{"lrk.smooth", &AppState::pitchSmoothing, &AppState::setPitchSmoothing}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting.key) + " = " + c.stored.value_or("(nothing)"));
    MemoryKeyValueStore store;
    // Has to precede the AppState below, which reads the text as it is built.
    if (c.stored) store.setItem(c.setting.key, *c.stored);
    AppState state(environment(store, kDesktop, "en"));
    EXPECT_EQ((state.*c.setting.cell)().peek(), c.on);
    // Turning it over is kept, and read back at the next start.
    (state.*c.setting.set)(!c.on);
    EXPECT_EQ((state.*c.setting.cell)().peek(), !c.on);
    // c.on is the value before the flip, so the text is its opposite: a stored "OFF" reads as on,
    // and turning it over writes "off".
    EXPECT_EQ(store.items().at(c.setting.key), c.on ? "off" : "on");
    // The temporary AppState lives to the end of the full expression, long enough to peek at its
    // cell; a reference to that cell must not be kept longer.
    EXPECT_EQ((AppState(environment(store, kDesktop, "en")).*c.setting.cell)().peek(), !c.on);
  }
}

// The note detection of the window's exports: simple unless exactly "accurate" is stored.
TEST(AppStateSettings, NoteDetectionFollowsItsStoredTextAndPersists) {
  const struct {
    std::optional<std::string> stored;
    NoteSegmenter segmenter;
  } cases[] = {{std::nullopt, NoteSegmenter::Simple},
               {"accurate", NoteSegmenter::Accurate},
               {"simple", NoteSegmenter::Simple},
               {"Accurate", NoteSegmenter::Simple},
               {"", NoteSegmenter::Simple}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(nothing)"));
    MemoryKeyValueStore store;
    if (c.stored) store.setItem("lrk.segmenter", *c.stored);
    AppState state(environment(store, kDesktop, "en"));
    EXPECT_EQ(state.noteSegmenter().peek(), c.segmenter);
    // Picks whichever value the case did not start with, so the set is a real change in every
    // case.
    const NoteSegmenter other =
        c.segmenter == NoteSegmenter::Simple ? NoteSegmenter::Accurate : NoteSegmenter::Simple;
    state.setNoteSegmenter(other);
    EXPECT_EQ(store.items().at("lrk.segmenter"), other == NoteSegmenter::Accurate ? "accurate" : "simple");
    EXPECT_EQ(AppState(environment(store, kDesktop, "en")).noteSegmenter().peek(), other);
  }
}

// The output-to-microphone latency: a whole number of ms in 0..1000; anything else reads as 0,
// and a set value is clamped into that range before it is stored.
TEST(AppStateSettings, LatencyReadsOnlyValidMillisecondsAndStoresTheClampedValue) {
  // Reading refuses where setting clamps: a stored "1001" gives 0, not 1000. Text after the digits
  // is ignored, so "120ms" gives 120.
  const struct {
    std::optional<std::string> stored;
    int ms;
  } readCases[] = {{std::nullopt, 0}, {"73", 73}, {"1000", 1000}, {"1001", 0},
                   {"-5", 0},         {"abc", 0}, {"120ms", 120}};
  for (const auto& c : readCases) {
    SCOPED_TRACE(c.stored.value_or("(nothing)"));
    MemoryKeyValueStore store;
    if (c.stored) store.setItem("lrk.latencyMs", *c.stored);
    EXPECT_EQ(AppState(environment(store, kDesktop, "en")).latencyMs().peek(), c.ms);
  }
  const struct {
    int set;
    int kept;
  } setCases[] = {{150, 150}, {-20, 0}, {5000, 1000}};
  for (const auto& c : setCases) {
    SCOPED_TRACE(c.set);
    MemoryKeyValueStore store;
    AppState state(environment(store, kDesktop, "en"));
    state.setLatencyMs(c.set);
    EXPECT_EQ(state.latencyMs().peek(), c.kept);
    // The store gets the clamped number, not the one passed in. Setting 5000 stores "1000", which
    // the next start accepts; a stored "5000" would be out of range and read back as 0.
    EXPECT_EQ(store.items().at("lrk.latencyMs"), std::to_string(c.kept));
  }
}

TEST(AppStateSettings, AChosenLanguageIsInPlaceAtTheNextStartBeforeAnyView) {
  MemoryKeyValueStore store;
  {
    // The inner block ends this state before the next one starts, so only the store can carry the
    // choice over.
    AppState first(environment(store, kDesktop, "ja-JP"));
    first.setLang(Language::English);
    first.setFps(120);
  }
  // The system still prefers Japanese, so English here can only come from the stored text.
  const AppState second(environment(store, kDesktop, "ja-JP"));
  EXPECT_EQ(second.lang().peek(), Language::English);
  EXPECT_EQ(second.documentLanguage().peek(), Language::English);
  EXPECT_EQ(second.fps().peek(), 120);
}

TEST(AppStateSettings, AFailingStoreGivesDefaultsAndChangesStillWorkForTheRun) {
  // Each stored text differs from the default for this environment (60, Japanese, off), so the
  // checks below can tell a failed read from a successful one.
  MemoryKeyValueStore store({{"lrk.fps", "144"}, {"lrk.lang", "en"}, {"lrk.echoCancel", "true"}});
  store.setFailing(true);
  AppState state(environment(store, kDesktop, "ja-JP"));
  EXPECT_EQ(state.fps().peek(), 60);
  EXPECT_EQ(state.lang().peek(), Language::Japanese);
  EXPECT_FALSE(state.echoCancel().peek());

  int langChanges = 0;
  // The first run is not counted, so langChanges counts only real changes of the document
  // language.
  const Watch w =
      watchChanges([&] { return state.documentLanguage().get(); }, [&](Language) { ++langChanges; });
  EXPECT_NO_THROW(state.setFps(240));
  EXPECT_NO_THROW(state.setEchoCancel(true));
  EXPECT_NO_THROW(state.setLang(Language::English));
  EXPECT_EQ(state.fps().peek(), 240);
  EXPECT_TRUE(state.echoCancel().peek());
  EXPECT_EQ(state.lang().peek(), Language::English);
  EXPECT_EQ(langChanges, 1);  // the step after the failed write still happens
  // The failed write left the old text in place, although the cell already holds 240.
  EXPECT_EQ(store.items().at("lrk.fps"), "144");
}

TEST(AppStateValues, SameValueNotifiesNobodyButEveryNewFrameListDoes) {
  MemoryKeyValueStore store;
  AppState state(environment(store, kDesktop, "en"));
  // Both counters reach 1 at registration, because watch runs its function once straight away. The
  // expected counts below include that run.
  int heldRuns = 0;
  int frameRuns = 0;
  const Watch heldWatch = watch([&] {
    state.held.get();
    ++heldRuns;
  });
  const Watch frameWatch = watch([&] {
    state.frames.get();
    ++frameRuns;
  });
  // The cell already holds false, so this set wakes nobody. setOwned is needed because an
  // OwnedCell lets only its owner call set.
  setOwned(state.held, false);
  EXPECT_EQ(heldRuns, 1);
  // Lists compare by identity, not by contents, so replacing one empty list with another still
  // counts as a change.
  setOwned(state.frames, makeSharedList<PitchFrame>());  // empty again, but a new list
  EXPECT_EQ(frameRuns, 2);
}

// Four new lists follow the start, but only three values are seen. The first list has no voiced
// frame, so the value stays empty; the second brings the frame at 0.008; the third adds only
// silence, so the same frame stands; the fourth has no voiced frame and empties the value again.
TEST(AppStateValues, LastVoicedFrameWakesReadersOnlyWhenItDesignatesAnotherFrame) {
  MemoryKeyValueStore store;
  AppState state(environment(store, kDesktop, "en"));
  std::vector<std::optional<double>> seen;
  const Watch w = watch([&] {
    const std::optional<PitchFrame> frame = state.lastVoicedFrame.get();
    // The timestamp is enough to tell which frame was seen, and an empty entry records that there
    // was none.
    seen.push_back(frame ? std::optional(frame->timestamp) : std::nullopt);
  });
  const PitchFrame voiced{220, 0.9, true, 0.008};
  const PitchFrame silent{0, 0, false, 0.024};
  setOwned(state.frames, makeSharedList<PitchFrame>({silent}));
  setOwned(state.frames, makeSharedList<PitchFrame>({voiced, silent}));
  setOwned(state.frames, makeSharedList<PitchFrame>({voiced, silent, silent}));  // still the same frame
  setOwned(state.frames, makeSharedList<PitchFrame>({silent}));
  EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, 0.008, std::nullopt}));
}

}  // namespace
}  // namespace larkline
