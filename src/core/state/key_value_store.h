#pragma once
// The persistent text store the three settings live in (QSettings in the application).
//
// Interface thread only. Either operation may fail by throwing an exception derived from
// std::exception; AppState treats a failed read as "nothing stored" and ignores a failed
// write, as the settings must never stop the program.
#include <optional>
#include <string>
#include <string_view>

namespace larkline {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  // The text stored under key, or nothing.
  virtual std::optional<std::string> getItem(std::string_view key) = 0;
  virtual void setItem(std::string_view key, std::string_view value) = 0;
};

}  // namespace larkline
