#include "host/settings_store.h"

#include "core/state/memory_key_value_store.h"

namespace larkline {

namespace {

QString keyText(std::string_view key) {
  return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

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
  const QVariant value = settings_->value(keyText(key));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

void QSettingsKeyValueStore::setItem(std::string_view key, std::string_view value) {
  settings_->setValue(keyText(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  settings_->sync();
  throwOnFailure(*settings_, "settings write");
}

}  // namespace larkline
