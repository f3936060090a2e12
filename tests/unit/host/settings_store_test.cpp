// The QSettings store, on a file of the test's own.
#include "host/settings_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/state/app_state.h"
#include "core/state/memory_key_value_store.h"

namespace larkline {
namespace {

// The inner block destroys the first store before a second one opens the same file, which imitates
// two runs. "lrk.fps" is set twice to show that the later value replaces the earlier, and a key
// never set gives none, not empty text.
TEST(QSettingsKeyValueStore, KeepsTheSettingsBetweenRuns) {
  QTemporaryDir dir;
  const QString file = dir.filePath("settings.ini");
  {
    QSettingsKeyValueStore store(file);
    EXPECT_EQ(store.getItem("lrk.lang"), std::nullopt);
    store.setItem("lrk.lang", "en");
    store.setItem("lrk.fps", "120");
    store.setItem("lrk.echoCancel", "true");
    store.setItem("lrk.fps", "144");
  }
  QSettingsKeyValueStore again(file);
  EXPECT_EQ(again.getItem("lrk.lang"), "en");
  EXPECT_EQ(again.getItem("lrk.fps"), "144");
  EXPECT_EQ(again.getItem("lrk.echoCancel"), "true");
  EXPECT_EQ(again.getItem("lrk.other"), std::nullopt);
}

// Both runs prefer "ja-JP", so reading English back shows that the stored choice wins over the
// preferred language. In each scope the state is declared after its store and is therefore
// destroyed first.
TEST(QSettingsKeyValueStore, AppStateReadsWhatItWroteInAnEarlierRun) {
  QTemporaryDir dir;
  const QString file = dir.filePath("settings.ini");
  {
    QSettingsKeyValueStore store(file);
    AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "ja-JP"});
    state.setLang(Language::English);
    state.setFps(30);
    state.setEchoCancel(true);
  }
  QSettingsKeyValueStore store(file);
  const AppState state({.store = store, .userAgent = std::nullopt, .preferredLanguage = "ja-JP"});
  EXPECT_EQ(state.lang().peek(), Language::English);
  EXPECT_EQ(state.fps().peek(), 30);
  EXPECT_TRUE(state.echoCancel().peek());
}

TEST(QSettingsKeyValueStore, AStoreThatCannotBeWrittenThrows) {
  QTemporaryDir dir;
  // A regular file stands where the folder should be, so nothing can be created below it.
  std::ofstream(dir.filePath("blocker").toStdString()) << "x";
  // Construction has to succeed even here: only setItem is inside the EXPECT_THROW, so the failure
  // must surface at the write.
  QSettingsKeyValueStore store(dir.filePath("blocker/settings.ini"));
  EXPECT_THROW(store.setItem("lrk.lang", "en"), KeyValueStoreError);
}

}  // namespace
}  // namespace larkline
