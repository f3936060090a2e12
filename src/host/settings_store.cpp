/*
 * Keeps string settings in an INI file through QSettings. Both operations turn a bad QSettings
 * status into KeyValueStoreError: a read checks it before looking up the key, a write after
 * flushing.
 */
#include "host/settings_store.h"

#include "control/text/utf8_qstring.h"
#include "core/state/memory_key_value_store.h"

namespace larkline {

namespace {

void throwOnFailure(const QSettings& settings, std::string_view operation) {
  if (settings.status() != QSettings::NoError) {
    throw KeyValueStoreError(std::string(operation) + " failed: " + settings.fileName().toStdString());
  }
}

}  // namespace

QSettingsKeyValueStore::QSettingsKeyValueStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("Larkline"), QStringLiteral("Larkline"))) {}

QSettingsKeyValueStore::QSettingsKeyValueStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

std::optional<std::string> QSettingsKeyValueStore::getItem(std::string_view key) {
  throwOnFailure(*settings_, "settings read");
  const QVariant value = settings_->value(qs(key));
  // A key that was never stored gives an invalid QVariant, which keeps it apart from a stored
  // empty string.
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void QSettingsKeyValueStore::setItem(std::string_view key, std::string_view value) {
  settings_->setValue(qs(key), qs(value));
  // setValue alone may leave the change in memory; flushing first lets the check below see a
  // failed write.
  settings_->sync();
  throwOnFailure(*settings_, "settings write");
}

}  // namespace larkline
