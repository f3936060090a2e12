#pragma once
// The persistent settings store: QSettings in the user's configuration folder, under the
// application's own name, holding the keys "lrk.lang", "lrk.fps" and "lrk.echoCancel".
//
// Interface thread only. Each write is flushed at once; a store the platform refuses makes
// getItem or setItem throw KeyValueStoreError, which AppState ignores.
//
//   QSettingsKeyValueStore store;                        // ~/.config/Larkline/Larkline.conf
//   QSettingsKeyValueStore testStore("/tmp/x/s.ini");    // a file of the test's own
#include <QSettings>
#include <memory>

#include "core/state/key_value_store.h"

namespace larkline {

class QSettingsKeyValueStore final : public KeyValueStore {
 public:
  QSettingsKeyValueStore();
  explicit QSettingsKeyValueStore(const QString& iniFile);

  std::optional<std::string> getItem(std::string_view key) override;
  void setItem(std::string_view key, std::string_view value) override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace larkline
