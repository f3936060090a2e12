#pragma once
// The tuner: a scale from -50 to +50 cents with ticks every 25 cents and a needle at the
// newest voiced frame's deviation, green when in tune, red when off, grey with no voice.
// The needle glides to each new position over 80 ms, repainting only when it moved by a
// device pixel or arrived, and then only the strip the needle and its glow leave and enter;
// the scale under the needle is drawn once per size. The scale paints opaquely, so the box
// behind it does not repaint.
//
// Interface thread only. The state must outlive the view.
#include <QColor>
#include <QFrame>
#include <QVariantAnimation>
#include <memory>

#include "core/state/app_state.h"
#include "ui/readouts/on_screen_watch.h"

namespace larkline {

class TunerScale;

class Tuner final : public QFrame {
  Q_OBJECT
 public:
  enum class NeedleClass { None, Ok, Off };

  explicit Tuner(const AppState& state, QWidget* parent = nullptr);

  // Tighter spacing and a lower scale on narrow windows.
  void setNarrow(bool narrow);

  // Where the needle is heading and its class (tests read these).
  double needleTargetPercent() const;
  NeedleClass needleClass() const;
  // Paint events of the scale so far (tests count repaints).
  int scalePaintCount() const;

 private:
  TunerScale* scale_;
  std::unique_ptr<OnScreenWatch> binding_;
};

}  // namespace larkline
