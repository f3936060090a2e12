/*
 * Checks how a raw listing of platform devices becomes one labelled list per kind, how a stored
 * device choice is repaired against its list, and how the result reaches the application state.
 * The first test runs buildDeviceLists and repairDeviceChoice from one table and needs no state.
 * The second applies a result to an AppState over an in-memory store and records which fields
 * notify, in which order. The remaining tests pin exact strings: the numbered fallback labels and
 * the system audio messages in both languages.
 */
#include "core/audio/device_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/audio/system_audio_messages.h"
#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"
#include "core/state/watch.h"

namespace larkline {
namespace {

constexpr auto kIn = AudioDeviceKind::Input;
constexpr auto kOut = AudioDeviceKind::Output;

// One listing, the choices held before it and what must come out. Input and output are repaired
// separately, each against its own list, so a row may keep one choice and replace the other.
struct RefreshCase {
  const char* what;
  std::vector<PlatformDevice> listed;
  std::string inputBefore, outputBefore;
  // True as soon as one listed device has a label, even a device that is neither input nor output:
  // the camera row is unlocked this way although the camera appears in no list.
  bool labelsAvailable;
  // Entries keep the platform's order within their kind. An empty label gets a number that counts
  // the labelled entries too: "b" is third in its listing but second among the inputs, so it
  // becomes マイク 2.
  std::vector<AudioDeviceEntry> inputs, outputs;
  std::string inputAfter, outputAfter;
};

TEST(DeviceLists, RefreshBuildsListsAndRepairsChoices) {
  const RefreshCase cases[] = {
      {"details hidden before permission: one nameless entry per kind",
       {{"", "", kIn}, {"", "", kOut}},
       "default",
       "default",
       false,
       {{"", "マイク 1", kIn}},
       {{"", "スピーカー 1", kOut}},
       "",
       ""},
      {"after permission an empty choice moves to the first listed device",
       {{"mic-a", "Mic A", kIn}, {"mic-b", "Mic B", kIn}, {"spk", "Speakers", kOut}},
       "",
       "",
       true,
       {{"mic-a", "Mic A", kIn}, {"mic-b", "Mic B", kIn}},
       {{"spk", "Speakers", kOut}},
       "mic-a",
       "spk"},
      {"a choice still listed survives",
       {{"mic-a", "Mic A", kIn}, {"mic-b", "Mic B", kIn}, {"spk", "Speakers", kOut}},
       "mic-b",
       "spk",
       true,
       {{"mic-a", "Mic A", kIn}, {"mic-b", "Mic B", kIn}},
       {{"spk", "Speakers", kOut}},
       "mic-b",
       "spk"},
      {"the unplugged microphone gives way to the first listed input",
       {{"mic-a", "Mic A", kIn}, {"spk", "Speakers", kOut}},
       "mic-b",
       "spk",
       true,
       {{"mic-a", "Mic A", kIn}},
       {{"spk", "Speakers", kOut}},
       "mic-a",
       "spk"},
      {"default survives only where the platform lists it",
       {{"default", "Default - Mic A", kIn}, {"mic-a", "Mic A", kIn}, {"spk", "Speakers", kOut}},
       "default",
       "default",
       true,
       {{"default", "Default - Mic A", kIn}, {"mic-a", "Mic A", kIn}},
       {{"spk", "Speakers", kOut}},
       "default",
       "spk"},
      {"no input device at all",
       {{"spk", "Speakers", kOut}},
       "mic-a",
       "spk",
       true,
       {},
       {{"spk", "Speakers", kOut}},
       "default",
       "spk"},
      {"a labelled camera alone unlocks the labels",
       {{"", "", kIn}, {"cam", "Camera", std::nullopt}},
       "default",
       "default",
       true,
       {{"", "マイク 1", kIn}},
       {},
       "",
       "default"},
      {"fallback numbers count positions within each list",
       {{"a", "Mic A", kIn}, {"o1", "", kOut}, {"b", "", kIn}, {"o2", "", kOut}, {"c", "", kIn}},
       "c",
       "o2",
       true,
       {{"a", "Mic A", kIn}, {"b", "マイク 2", kIn}, {"c", "マイク 3", kIn}},
       {{"o1", "スピーカー 1", kOut}, {"o2", "スピーカー 2", kOut}},
       "c",
       "o2"},
      {"nothing listed", {}, "mic", "spk", false, {}, {}, "default", "default"},
  };
  for (const auto& c : cases) {
    const DeviceRefresh r = buildDeviceLists(c.listed);
    EXPECT_EQ(r.labelsAvailable, c.labelsAvailable) << c.what;
    EXPECT_EQ(r.inputDevices, c.inputs) << c.what;
    EXPECT_EQ(r.outputDevices, c.outputs) << c.what;
    // A listed id is kept, an unlisted one gives way to the first entry's id, and an empty list
    // yields "default". With only mic-a listed, "mic-b" becomes "mic-a". The first entry's id may
    // itself be empty, which is how "default" turns into "" before permission.
    EXPECT_EQ(repairDeviceChoice(c.inputBefore, r.inputDevices), c.inputAfter) << c.what;
    EXPECT_EQ(repairDeviceChoice(c.outputBefore, r.outputDevices), c.outputAfter) << c.what;
  }
}

TEST(DeviceLists, ApplyWritesLabelsListsThenChoicesInThatOrder) {
  MemoryKeyValueStore store;
  AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "en"});
  std::vector<std::string> order;
  // Declared after state and order, which the callbacks hold by reference, so the watches are
  // destroyed before either.
  std::vector<Watch> watches;
  // Making a watch already runs its function once; the flag keeps those runs out of the record,
  // leaving only what applyTo causes.
  bool first = true;
  watches.push_back(watch([&] {
    state.labelsAvailable.get();
    if (!first) order.push_back("labels");
  }));
  watches.push_back(watch([&] {
    state.inputDevices.get();
    if (!first) order.push_back("inputs");
  }));
  watches.push_back(watch([&] {
    state.outputDevices.get();
    if (!first) order.push_back("outputs");
  }));
  watches.push_back(watch([&] {
    state.inputDeviceId.get();
    if (!first) order.push_back("input id");
  }));
  watches.push_back(watch([&] {
    state.outputDeviceId.get();
    if (!first) order.push_back("output id");
  }));
  first = false;
  const std::vector<PlatformDevice> listed = {{"mic", "Mic", kIn}, {"spk", "Speakers", kOut}};
  // Lists come before choices so that code woken by a new device id already finds the list which
  // contains it.
  buildDeviceLists(listed).applyTo(state);
  EXPECT_EQ(order, (std::vector<std::string>{"labels", "inputs", "outputs", "input id", "output id"}));
  EXPECT_EQ(state.inputDeviceId.get(), "mic");
  EXPECT_EQ(state.outputDeviceId.get(), "spk");
  ASSERT_EQ(state.inputDevices.get()->size(), 1u);
}

TEST(DeviceLists, FallbackLabelsAreJapaneseWhateverTheLanguage) {
  EXPECT_EQ(fallbackDeviceLabel(kIn, 1), "マイク 1");
  EXPECT_EQ(fallbackDeviceLabel(kOut, 1), "スピーカー 1");
  EXPECT_EQ(fallbackDeviceLabel(kIn, 12), "マイク 12");
  // マ U+30DE イ U+30A4 ク U+30AF, then an ASCII space: the bytes, whatever the source encoding.
  EXPECT_EQ(fallbackDeviceLabel(kIn, 2), "\xE3\x83\x9E\xE3\x82\xA4\xE3\x82\xAF 2");
}

// Unlike the fallback labels, these texts follow the language passed in.
TEST(SystemAudioMessages, SpeakTheInterfaceLanguage) {
  EXPECT_EQ(systemAudioUnsupportedMessage(Language::Japanese),
            "getDisplayMedia 未対応 (システム音声取得不可)");
  EXPECT_EQ(systemAudioUnsupportedMessage(Language::English),
            "getDisplayMedia not supported (system audio capture unavailable)");
  EXPECT_EQ(systemAudioNoTrackMessage(Language::Japanese),
            "音声トラック無し。「音声を共有」チェックを有効にしてください");
  EXPECT_EQ(systemAudioNoTrackMessage(Language::English),
            "No audio track. Please enable \"Share audio\" in the share dialog");
}

}  // namespace
}  // namespace larkline
