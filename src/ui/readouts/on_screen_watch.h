#pragma once
// A watcher for what only the eye needs (readout texts, the needle, the meter, descriptions):
// it stops while its widget is hidden or its window minimised, and runs again as soon as the
// widget can be seen, so that it shows the current values at once. Its first run after coming
// back says so (returning), for readouts that would otherwise glide to the new value.
//
// A widget whose window was never shown or hidden yet runs as under a plain watcher: nothing
// says yet that it is out of sight.
//
// The body must not hide its own widget: hidden, it would never run again to show it.
//
// Interface thread only. The widget must outlive this (keep it as one of the widget's members).
//
//   std::unique_ptr<OnScreenWatch> binding_ = std::make_unique<OnScreenWatch>(
//       *this, [this](bool returning) { showLevel(state.inputLevelDb.get(), returning); });
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/state/watch.h"

namespace larkline {

class OnScreenWatch final : public QObject {
 public:
  using Body = std::function<void(bool returning)>;
  OnScreenWatch(QWidget& widget, Body body);
  OnScreenWatch(const OnScreenWatch&) = delete;
  OnScreenWatch& operator=(const OnScreenWatch&) = delete;
  ~OnScreenWatch() override;

  // Whether the watcher runs now (tests read this).
  bool running() const { return watch_.active(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool seen() const;
  // Starts or stops the watcher as the widget came into or went out of sight.
  void follow();
  void followWindow();

  QWidget& widget_;
  Body body_;
  QPointer<QWidget> window_;  // the window whose minimising it follows
  Watch watch_;
};

}  // namespace larkline
