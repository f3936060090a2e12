#pragma once
// A KeyValueStore held in memory, for tests and for runs without a settings file. It can be
// switched to fail on every access, like a store the platform refuses.
#include <map>
#include <stdexcept>
#include <string>

#include "core/state/key_value_store.h"

namespace larkline {

class KeyValueStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  MemoryKeyValueStore() = default;
  explicit MemoryKeyValueStore(std::map<std::string, std::string, std::less<>> items)
      : items_(std::move(items)) {}

  std::optional<std::string> getItem(std::string_view key) override;
  void setItem(std::string_view key, std::string_view value) override;

  // While failing, every getItem and setItem throws KeyValueStoreError.
  void setFailing(bool failing) { failing_ = failing; }

  // What is stored, read without going through the failure switch.
  const std::map<std::string, std::string, std::less<>>& items() const { return items_; }

 private:
  std::map<std::string, std::string, std::less<>> items_;
  bool failing_ = false;
};

}  // namespace larkline
