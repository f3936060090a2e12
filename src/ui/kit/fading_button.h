#pragma once
// A push button whose background and border glide to each new look instead of jumping: on
// hover, on enabling and disabling, and when its classes change. Style sheets have no
// transitions, so the button does it itself while keeping the style sheet the only source of
// the looks: it renders the style's bevel for its current state and, when that differs from
// the look on screen, blends the two linearly over the fade time (the way Qt's own styles
// animate state changes). The label is drawn on top at once and never fades.
//
// Interface thread only. The fade animation runs only while a look changes; a hidden button
// forgets its look, so it appears in its current one without a fade.
//
//   auto* button = new FadingButton(QStringLiteral("⚙"), kHeaderButtonFadeMs, header);
#include <QImage>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QVariantAnimation>

namespace larkline {

class FadingButton : public QPushButton {
  Q_OBJECT
 public:
  FadingButton(const QString& text, int fadeMs, QWidget* parent = nullptr);
  explicit FadingButton(int fadeMs, QWidget* parent = nullptr) : FadingButton(QString(), fadeMs, parent) {}

  // The fade between two looks, from 0 to 1 (tests drive it and read its state).
  QVariantAnimation* fade() const { return fade_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  // A subclass may change what the label shows, such as a shortened text.
  virtual void adjustLabel(QStyleOptionButton& option) const;

 private:
  QImage renderBevel(const QStyleOptionButton& option) const;

  QVariantAnimation* fade_;
  QImage from_;   // the look the fade leaves
  QImage to_;     // the style's look for the current state
  QImage shown_;  // the look drawn last, mid-fade included
};

}  // namespace larkline
