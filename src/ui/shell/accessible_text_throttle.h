#pragma once
// Passes a changing accessible text (a readout's name) on at most twice a second. Every
// change of a widget's accessible name is an event that a screen reader may speak; the pitch
// changes sixty times a second, far faster than anyone can listen. The newest text always
// arrives: a change held back is applied when the interval has passed.
//
// Interface thread only.
//
//   AccessibleTextThrottle throttle([label](const QString& t) { label->setAccessibleName(t); });
//   throttle.offer(QStringLiteral("A4"));   // applied at once
//   throttle.offer(QStringLiteral("A#4"));  // applied 500 ms after the first
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

namespace larkline {

inline constexpr int kAccessibleTextIntervalMs = 500;

class AccessibleTextThrottle final : public QObject {
  Q_OBJECT
 public:
  using Apply = std::function<void(const QString&)>;
  // nowMs: a monotonic clock in milliseconds; a steady clock when empty (tests pass a fake).
  explicit AccessibleTextThrottle(Apply apply, std::function<std::int64_t()> nowMs = {},
                                  QObject* parent = nullptr);

  void offer(const QString& text);

 private:
  void applyPending();

  Apply apply_;
  std::function<std::int64_t()> nowMs_;
  QTimer timer_;
  std::optional<std::int64_t> lastAppliedMs_;
  std::optional<QString> applied_;
  std::optional<QString> pending_;
};

}  // namespace larkline
