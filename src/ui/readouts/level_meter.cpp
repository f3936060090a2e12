#include "ui/readouts/level_meter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"
#include "ui/readouts/readout_text.h"
#include "ui/readouts/seen_on_screen.h"

namespace larkline {

namespace {
const QColor kPassColor(0x22, 0xc5, 0x5e);
const QColor kBelowColor(0x6b, 0x72, 0x80);
constexpr int kWidthMs = 50;
constexpr int kColorMs = 150;
}  // namespace

LevelMeter::LevelMeter(const AppState& state, int heightPx, QWidget* parent)
    : QWidget(parent),
      widthAnimation_(new QVariantAnimation(this)),
      colorAnimation_(new QVariantAnimation(this)),
      barColor_(kBelowColor),
      targetColor_(kBelowColor) {
  setStyleClass(this, "level-meter");
  // It fills its whole rectangle, so the boxes behind repaint only when they change.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedHeight(heightPx);
  setMinimumWidth(20);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  widthAnimation_->setDuration(kWidthMs);
  colorAnimation_->setDuration(kColorMs);
  connect(widthAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    barPercent_ = value.toDouble();
    // A step under a device pixel shows nothing new; the last step always lands.
    const double movedPx = std::abs(barPercent_ - paintedPercent_) / 100.0 * width() * devicePixelRatioF();
    const bool landed = barPercent_ == targetPercent_ && paintedPercent_ != barPercent_;
    if (movedPx >= 1 || landed) requestPaint();
  });
  connect(colorAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    barColor_ = value.value<QColor>();
    if (barColor_.rgba() != paintedColor_.rgba()) requestPaint();
  });
  binding_ = std::make_unique<OnScreenWatch>(*this, [this, &state](bool returning) {
    show(state.inputLevelDb.get(), state.inputThresholdDb.get(), returning);
  });
}

void LevelMeter::requestPaint() {
  paintedPercent_ = barPercent_;
  paintedColor_ = barColor_;
  update();
}

void LevelMeter::show(double levelDb, int thresholdDb, bool land) {
  // The bar and its colour repaint through their animations; the mark only when it moves.
  if (const double threshold = levelPercent(thresholdDb); threshold != thresholdPercent_) {
    thresholdPercent_ = threshold;
    update();
  }
  const double percent = levelPercent(levelDb);
  const QColor color = levelDb >= thresholdDb ? kPassColor : kBelowColor;
  if (land || !seenOnScreen(*this)) {
    // Nobody saw the way there: the bar lands at once and the animation timers stay asleep.
    widthAnimation_->stop();
    colorAnimation_->stop();
    targetPercent_ = percent;
    targetColor_ = color;
    barPercent_ = percent;
    barColor_ = color;
    if (percent != paintedPercent_ || color.rgba() != paintedColor_.rgba()) requestPaint();
    return;
  }
  if (percent != targetPercent_) {
    targetPercent_ = percent;
    widthAnimation_->stop();
    widthAnimation_->setStartValue(barPercent_);
    widthAnimation_->setEndValue(percent);
    widthAnimation_->start();
  }
  if (color != targetColor_) {
    targetColor_ = color;
    colorAnimation_->stop();
    colorAnimation_->setStartValue(barColor_);
    colorAnimation_->setEndValue(color);
    colorAnimation_->start();
  }
}

void LevelMeter::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgb(kBoxBackground));
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(box, 4, 4);
  painter.fillPath(clip, QColor(0x1f, 0x29, 0x37));
  painter.setClipPath(clip);
  const double inner = box.width();
  painter.fillRect(QRectF(box.left(), box.top(), inner * barPercent_ / 100.0, box.height()), barColor_);
  // The mark is 2 px wide, centred on its position; the box clips what reaches past it.
  const double markX = box.left() + inner * thresholdPercent_ / 100.0;
  painter.fillRect(QRectF(markX - 1, box.top() - 2, 2, box.height() + 4), QColor(0xfa, 0xcc, 0x15));
  painter.setClipping(false);
  painter.setPen(QPen(QColor(0x37, 0x41, 0x51), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box, 4, 4);
}

}  // namespace larkline
