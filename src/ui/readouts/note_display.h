#pragma once
// The note display: the newest voiced frame's note name, frequency, deviation in cents and
// confidence, or "—" over "Silent" while the history holds no voiced frame; under it the
// input level meter and the level in dB.
//
// To assistive tools the view is one readout whose name is everything it shows; that name
// (and the names of its parts) changes at most twice a second while the pitch moves.
//
// Interface thread only. The state must outlive the view.
#include <QFrame>
#include <QLabel>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/state/app_state.h"
#include "core/state/watch.h"
#include "ui/readouts/level_meter.h"
#include "ui/readouts/on_screen_watch.h"
#include "ui/shell/accessible_text_throttle.h"

namespace larkline {

class NoteDisplay final : public QFrame {
  Q_OBJECT
 public:
  // nowMs: the clock of the accessible name's pacing; a steady clock when empty.
  explicit NoteDisplay(const AppState& state, QWidget* parent = nullptr,
                       std::function<std::int64_t()> nowMs = {});

  void setNarrow(bool narrow);

  // The shown parts, for tests.
  QLabel* nameLabel() const { return name_; }
  QLabel* hzLabel() const { return hz_; }
  QLabel* centsLabel() const { return cents_; }
  QLabel* confidenceLabel() const { return confidence_; }
  QLabel* silentLabel() const { return silent_; }
  QLabel* dbLabel() const { return db_; }
  QWidget* noteContent() const { return note_; }
  QWidget* emptyContent() const { return empty_; }
  LevelMeter* levelMeter() const { return meter_; }

 private:
  QString accessibleSummary() const;
  void applyAccessibleNames(const QString& summary);

  const AppState& state_;
  AccessibleTextThrottle* throttle_;
  QWidget* note_;
  QLabel* name_;
  QLabel* hz_;
  QLabel* cents_;
  QLabel* confidence_;
  QWidget* empty_;
  QLabel* silent_;
  LevelMeter* meter_;
  QLabel* db_;
  std::unique_ptr<OnScreenWatch> noteBinding_;
  Watch emptyTextBinding_;
  std::unique_ptr<OnScreenWatch> dbBinding_;
};

}  // namespace larkline
