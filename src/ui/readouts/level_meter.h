#pragma once
// The input level against the noise threshold: a bar on the -80..0 dB scale, green while the
// level passes the threshold and grey below it, and a yellow mark at the threshold. Shown
// under the note display and again in the settings panel. It repaints only when the bar
// moved by a device pixel, its colour changed or it arrived; it paints opaquely on the boxes'
// background (kBoxBackground), so the panels behind it do not repaint with it.
//
// Interface thread only. The state must outlive the meter.
//
//   auto* meter = new LevelMeter(state, 8, parent);   // 8 px high beside the dB readout
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>

#include "core/state/app_state.h"
#include "ui/readouts/on_screen_watch.h"

namespace larkline {

class LevelMeter final : public QWidget {
  Q_OBJECT
 public:
  LevelMeter(const AppState& state, int heightPx, QWidget* parent = nullptr);

  // What is drawn once the animations have settled (tests read these).
  double targetBarPercent() const { return targetPercent_; }
  QColor targetBarColor() const { return targetColor_; }
  double thresholdPercent() const { return thresholdPercent_; }
  // Paint events so far (tests count repaints).
  int paintCount() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // land: straight to the value, without the glide.
  void show(double levelDb, int thresholdDb, bool land);
  void requestPaint();

  QVariantAnimation* widthAnimation_;
  QVariantAnimation* colorAnimation_;
  double barPercent_ = 0;
  double targetPercent_ = 0;
  QColor barColor_;
  QColor targetColor_;
  double thresholdPercent_ = 0;
  double paintedPercent_ = 0;  // what the latest repaint request shows
  QColor paintedColor_;
  int paints_ = 0;
  std::unique_ptr<OnScreenWatch> binding_;
};

}  // namespace larkline
