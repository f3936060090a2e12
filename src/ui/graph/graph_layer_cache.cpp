/*
 * Holds at most one image per still layer, and the pointer from find refers to those pixels only
 * until that layer is kept again or the cache cleared.
 */
#include "ui/graph/graph_layer_cache.h"

#include <utility>

namespace larkline {

const QImage* GraphLayerCache::find(StillLayer layer, const Key& key) const {
  const std::optional<Entry>& entry = entries_.at(slot(layer));
  return entry && entry->key == key ? &entry->pixels : nullptr;
}

void GraphLayerCache::keep(StillLayer layer, const Key& key, QImage pixels) {
  entries_.at(slot(layer)) = Entry{.key = key, .pixels = std::move(pixels)};
  ++kept_;
}

void GraphLayerCache::clear() {
  for (std::optional<Entry>& entry : entries_) entry.reset();
}

}  // namespace larkline
