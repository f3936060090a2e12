#pragma once
// Watchers: code that runs once now and again whenever a value it read in its last run
// changes. The reads are collected afresh on every run.
//
// Interface thread only (see reactive_graph.h).
//
//   Watch redraw = watch([&] { if (held.get()) graph.redraw(namingSystem.get()); });
//   Watch restart = watchChanges([&] { return inputDeviceId.get(); },
//                                [&](const std::string& id) { controller.switchTo(id); });
//
// A Watch stops when it is destroyed or reset, also from inside its own run; after that its
// code never runs again.
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/state/reactive_graph.h"

namespace larkline {

class Watch {
 public:
  Watch() = default;
  explicit Watch(std::function<void()> body)
      : node_(std::make_shared<reactive_detail::WatcherNode>(std::move(body))) {
    node_->start();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  Watch(Watch&& other) noexcept = default;
  Watch& operator=(Watch&& other) noexcept {
    if (this != &other) {
      reset();
      node_ = std::move(other.node_);
    }
    return *this;
  }
  ~Watch() { reset(); }

  void reset() {
    if (node_) node_->stop();
    node_.reset();
  }
  bool active() const { return node_ != nullptr; }

 private:
  std::shared_ptr<reactive_detail::WatcherNode> node_;
};

[[nodiscard]] inline Watch watch(std::function<void()> body) { return Watch(std::move(body)); }

// Runs f without subscribing the running watcher to what f reads.
template <class F>
decltype(auto) untracked(F&& f) {
  const reactive_detail::TrackingScope scope(nullptr);
  return std::forward<F>(f)();
}

// Acts only on a change of what select returns: the first run just remembers the value;
// later runs call act(value) or act(value, previous) when !(previous == value). select's
// reads are tracked; act's are not, so act's reads never make the watcher run.
template <class Select, class Act>
[[nodiscard]] Watch watchChanges(Select select, Act act) {
  using Value = std::decay_t<std::invoke_result_t<Select&>>;
  return Watch([select = std::move(select), act = std::move(act), last = std::optional<Value>{}]() mutable {
    Value value = select();
    if (!last) {
      last.emplace(std::move(value));
      return;
    }
    if (*last == value) return;
    Value previous = std::exchange(*last, value);
    untracked([&] {
      if constexpr (std::is_invocable_v<Act&, const Value&, const Value&>) {
        act(std::as_const(value), std::as_const(previous));
      } else {
        act(std::as_const(value));
      }
    });
  });
}

}  // namespace larkline
