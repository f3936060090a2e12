/*
 * Serves reads and writes from one map, and checks the failure flag before touching it, so a
 * refused write leaves the stored items as they were.
 */
#include "core/state/memory_key_value_store.h"

namespace larkline {

std::optional<std::string> MemoryKeyValueStore::getItem(std::string_view key) {
  if (failing_) throw KeyValueStoreError("key-value store unavailable");
  const auto found = items_.find(key);
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

void MemoryKeyValueStore::setItem(std::string_view key, std::string_view value) {
  if (failing_) throw KeyValueStoreError("key-value store unavailable");
  items_.insert_or_assign(std::string(key), std::string(value));
}

}  // namespace larkline
