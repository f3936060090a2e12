#include "ui/kit/fading_button.h"

#include <QPainter>
#include <QStyle>
#include <QStylePainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace larkline {

namespace {

// Linear blend of two premultiplied images of one size, channel by channel. Integer weights
// keep pixels that are the same in both exactly as they are, so nothing static shimmers.
QImage blend(const QImage& from, const QImage& to, double progress) {
  QImage out(to.size(), QImage::Format_ARGB32_Premultiplied);
  out.setDevicePixelRatio(to.devicePixelRatio());
  const auto weight = static_cast<std::uint32_t>(std::lround(std::clamp(progress, 0.0, 1.0) * 256.0));
  for (int y = 0; y < out.height(); ++y) {
    const auto* a = reinterpret_cast<const std::uint32_t*>(from.constScanLine(y));
    const auto* b = reinterpret_cast<const std::uint32_t*>(to.constScanLine(y));
    auto* o = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      std::uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t ca = (a[x] >> shift) & 0xffu;
        const std::uint32_t cb = (b[x] >> shift) & 0xffu;
        pixel |= ((ca * (256 - weight) + cb * weight + 128) >> 8) << shift;
      }
      o[x] = pixel;
    }
  }
  return out;
}

}  // namespace

FadingButton::FadingButton(const QString& text, int fadeMs, QWidget* parent)
    : QPushButton(text, parent), fade_(new QVariantAnimation(this)) {
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setDuration(fadeMs);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(fade_, &QVariantAnimation::finished, this, [this] { update(); });
}

void FadingButton::adjustLabel(QStyleOptionButton&) const {}

QImage FadingButton::renderBevel(const QStyleOptionButton& option) const {
  const qreal ratio = devicePixelRatioF();
  QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
  return image;
}

void FadingButton::paintEvent(QPaintEvent*) {
  QStyleOptionButton option;
  initStyleOption(&option);
  adjustLabel(option);

  QImage bevel = renderBevel(option);
  if (bevel != to_) {
    // A new look: glide from what is on screen now (even mid-fade); after a resize or a
    // first showing there is nothing to glide from.
    const bool glide = !shown_.isNull() && shown_.size() == bevel.size();
    fade_->stop();
    from_ = glide ? shown_ : QImage();
    to_ = std::move(bevel);
    if (glide) fade_->start();
  }
  const bool fading = fade_->state() == QAbstractAnimation::Running;
  shown_ = fading ? blend(from_, to_, fade_->currentValue().toDouble()) : to_;

  // What QCommonStyle draws for CE_PushButton, with the bevel taken from the fade.
  QStylePainter painter(this);
  painter.drawImage(QPoint(0, 0), shown_);
  QStyleOptionButton label = option;
  label.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawControl(QStyle::CE_PushButtonLabel, label);
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void FadingButton::hideEvent(QHideEvent* event) {
  fade_->stop();
  from_ = QImage();
  to_ = QImage();
  shown_ = QImage();
  QPushButton::hideEvent(event);
}

}  // namespace larkline
