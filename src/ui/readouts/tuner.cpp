#include "ui/readouts/tuner.h"

#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

#include "core/notation/note_naming.h"
#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"
#include "ui/readouts/readout_text.h"
#include "ui/readouts/seen_on_screen.h"

namespace larkline {

namespace {
constexpr int kNeedleMs = 80;
constexpr int kColorMs = 150;
constexpr int kOverhang = 4;    // the needle reaches this far above and below the scale
constexpr int kGlowSpread = 8;  // how far the in-tune glow reaches beside the needle
constexpr int kBandDeviceRows = 16;
const QColor kOk(0x22, 0xc5, 0x5e);
const QColor kOff(0xf8, 0x71, 0x71);
const QColor kNone(0x37, 0x41, 0x51);

QColor colorOf(Tuner::NeedleClass needle) {
  switch (needle) {
    case Tuner::NeedleClass::Ok:
      return kOk;
    case Tuner::NeedleClass::Off:
      return kOff;
    case Tuner::NeedleClass::None:
      break;
  }
  return kNone;
}
}  // namespace

class TunerScale final : public QWidget {
 public:
  explicit TunerScale(QWidget* parent)
      : QWidget(parent), position_(new QVariantAnimation(this)), color_(new QVariantAnimation(this)) {
    setStyleClass(this, "tuner__scale");
    // It fills its whole rectangle, so the tuner box behind repaints only when it changes.
    setAttribute(Qt::WA_OpaquePaintEvent);
    position_->setDuration(kNeedleMs);
    color_->setDuration(kColorMs);
    // Movement is measured from the last requested position, not from the previous step, so tiny
    // steps add up until they make a device pixel. On a 200 px wide scale at a pixel ratio of 2,
    // that is 0.25 percent.
    connect(position_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shownPercent_ = v.toDouble();
      // A glide step under a device pixel shows nothing new; the last step always lands.
      const double movedPx =
          std::abs(shownPercent_ - paintedPercent_) / 100.0 * width() * devicePixelRatioF();
      // The second half keeps a glide that has already asked for its final position from asking
      // again.
      const bool landed = shownPercent_ == targetPercent_ && paintedPercent_ != shownPercent_;
      if (movedPx >= 1 || landed) requestPaint(shownPercent_, shownColor_);
    });
    connect(color_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      shownColor_ = v.value<QColor>();
      if (shownColor_.rgba() != paintedColor_.rgba()) requestPaint(shownPercent_, shownColor_);
    });
    setScaleHeight(36);
  }

  // The widget is taller than the scale by the overhang on both sides: 36 gives 36 + 2 * 4 = 44
  // px.
  void setScaleHeight(int px) {
    scaleHeight_ = px;
    setFixedHeight(px + 2 * kOverhang);
    update();
  }

  // land: straight to the position, without the glide.
  void showNeedle(double percent, Tuner::NeedleClass needle, bool land) {
    if (needle != needle_) update();  // the glow comes and goes with the class
    needle_ = needle;
    const QColor target = colorOf(needle);
    if (land || !seenOnScreen(*this)) {
      // Nobody saw the way there: the needle lands at once and the animation timers stay asleep.
      position_->stop();
      color_->stop();
      color_->setEndValue(target);
      targetPercent_ = percent;
      shownPercent_ = percent;
      shownColor_ = target;
      if (percent != paintedPercent_ || target.rgba() != paintedColor_.rgba()) requestPaint(percent, target);
      return;
    }
    if (percent != targetPercent_) {
      targetPercent_ = percent;
      position_->stop();
      position_->setStartValue(shownPercent_);
      position_->setEndValue(percent);
      position_->start();
    }
    if (target != color_->endValue().value<QColor>()) {
      color_->stop();
      color_->setStartValue(shownColor_);
      color_->setEndValue(target);
      color_->start();
    }
  }

  double targetPercent() const { return targetPercent_; }
  Tuner::NeedleClass needle() const { return needle_; }
  // Paint events so far (tests count repaints).
  int paintCount() const { return paints_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints_;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), stillScale());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The raster engine hands the spans of a fill taller than a few dozen device rows to its
    // thread pool, whose start and wait cost about ten times the fill of a needle; drawn in
    // bands of rows, each fill stays on this thread. Every pixel lies in one band and gets
    // the coverage it gets from the whole shape.
    const int band = std::max(1, static_cast<int>(kBandDeviceRows / devicePixelRatioF()));
    for (int top = 0; top < height(); top += band) {
      painter.setClipRect(QRect(0, top, width(), band));
      drawNeedle(painter);
    }
  }

  void drawNeedle(QPainter& painter) const {
    // What the latest repaint request showed: a paint of any part of the scale then draws the
    // needle where the areas updated for it expect it.
    const QRectF needle = needleRect(paintedPercent_);
    if (needle_ == Tuner::NeedleClass::Ok) {
      // A soft glow of about 8 px around the needle.
      for (int spread = kGlowSpread; spread > 0; spread -= 2) {
        QColor glow = paintedColor_;
        glow.setAlphaF(0.06);
        painter.setBrush(glow);
        painter.drawRoundedRect(needle.adjusted(-spread, -spread / 2.0, spread, spread / 2.0), 4, 4);
      }
    }
    painter.setBrush(paintedColor_);
    painter.drawRoundedRect(needle, 2, 2);
  }

 private:
  void requestPaint(double percent, const QColor& color) {
    // Only where the needle and its glow were and go: the scale under them is unchanged.
    update(needleArea(paintedPercent_) | needleArea(percent));
    paintedPercent_ = percent;
    paintedColor_ = color;
  }

  QRectF needleRect(double percent) const {
    const double x = width() * percent / 100.0;
    return {x - 1.5, 0, 3, static_cast<double>(height())};
  }

  // The pixels the needle at percent and its glow may touch, antialiased edges included.
  QRect needleArea(double percent) const {
    return needleRect(percent).adjusted(-kGlowSpread - 1, 0, kGlowSpread + 1, 0).toAlignedRect();
  }

  // The scale without the needle: its rounded bar, the in-tune mark, the ticks and their
  // labels, drawn once per size and pixel ratio instead of on every step of the needle.
  const QImage& stillScale() {
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (still_.size() == pixels && still_.devicePixelRatio() == ratio && stillHeight_ == scaleHeight_)
      return still_;
    stillHeight_ = scaleHeight_;
    // Opaque like the widget, so that putting it back is a plain copy of rows.
    still_ = QImage(pixels, QImage::Format_RGB32);
    still_.setDevicePixelRatio(ratio);
    QPainter painter(&still_);
    painter.setFont(font());
    painter.fillRect(rect(), QColor::fromRgb(kBoxBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF scale(0, kOverhang, width(), scaleHeight_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x29, 0x37));
    painter.drawRoundedRect(scale, 4, 4);
    const auto xAt = [&](double percent) { return scale.left() + scale.width() * percent / 100.0; };
    painter.fillRect(QRectF(xAt(50) - 1, scale.top(), 2, scale.height()), kOk);

    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    constexpr std::array<int, 5> kTicks = {-50, -25, 0, 25, 50};
    for (const int cents : kTicks) {
      const double x = xAt(50 + cents);
      painter.fillRect(QRectF(x - 0.5, scale.top(), 1, scale.height()), QColor(0x4b, 0x55, 0x63));
      const QString label = cents > 0 ? QStringLiteral("+%1").arg(cents) : QString::number(cents);
      const int textWidth = painter.fontMetrics().horizontalAdvance(label);
      // The end labels stay inside the scale.
      const double left = std::clamp(x - textWidth / 2.0, scale.left() + 2, scale.right() - textWidth - 2);
      painter.setPen(QColor(0x6b, 0x72, 0x80));
      painter.drawText(QPointF(left, scale.bottom() - 2 - painter.fontMetrics().descent()), label);
      painter.setPen(Qt::NoPen);
    }
    return still_;
  }

  QVariantAnimation* position_;
  QVariantAnimation* color_;
  double paintedPercent_ = 50;  // what the latest repaint request shows
  QColor paintedColor_ = kNone;
  int paints_ = 0;
  int scaleHeight_ = 36;
  QImage still_;
  int stillHeight_ = 0;  // the scale height still_ was drawn for
  double shownPercent_ = 50;
  double targetPercent_ = 50;
  QColor shownColor_ = kNone;
  Tuner::NeedleClass needle_ = Tuner::NeedleClass::None;
};

Tuner::Tuner(const AppState& state, QWidget* parent) : QFrame(parent), scale_(new TunerScale(this)) {
  setStyleClass(this, "tuner");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scale_);
  setNarrow(false);
  binding_ = std::make_unique<OnScreenWatch>(*this, [this, &state](bool returning) {
    const std::optional<PitchFrame> frame = state.lastVoicedFrame.get();
    if (!frame) {
      scale_->showNeedle(50, NeedleClass::None, returning);
      return;
    }
    const double cents = describePitch(frame->hz, state.namingSystem.get(), state.lang().get()).cents;
    scale_->showNeedle(needlePercent(cents), centsInTune(cents) ? NeedleClass::Ok : NeedleClass::Off,
                       returning);
  });
}

void Tuner::setNarrow(bool narrow) {
  // 0.75rem x 0.5rem, or 0.4rem all round, of the 15 px base.
  if (narrow) {
    layout()->setContentsMargins(6, 6, 6, 6);
  } else {
    layout()->setContentsMargins(8, 11, 8, 11);
  }
  // With the overhang this makes the scale widget 32 or 44 px high.
  scale_->setScaleHeight(narrow ? 24 : 36);
}

double Tuner::needleTargetPercent() const { return scale_->targetPercent(); }
Tuner::NeedleClass Tuner::needleClass() const { return scale_->needle(); }
int Tuner::scalePaintCount() const { return scale_->paintCount(); }

}  // namespace larkline
