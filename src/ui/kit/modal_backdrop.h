#pragma once
// The settings dialog: a backdrop of 60 % black over the whole window holding the modal
// (title, "✕" and a scrolling body). A click on the backdrop itself or on "✕" asks to close;
// clicks inside the modal stay there. The modal is centred and as tall as its content, at most
// 90 % of the window's height; beyond that its body scrolls.
//
// Interface thread only.
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <functional>

namespace larkline {

class ModalBackdrop final : public QWidget {
  Q_OBJECT
 public:
  // body: the dialog's content, owned from here on. close: called on a backdrop click or "✕".
  ModalBackdrop(QWidget* body, std::function<void()> close, QWidget* parent);

  QFrame* modal() const { return modal_; }
  QLabel* title() const { return title_; }
  QPushButton* closeButton() const { return close_; }
  QWidget* body() const { return body_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeModal();

  QFrame* modal_;
  QLabel* title_;
  QPushButton* close_;
  QScrollArea* scroll_;
  QWidget* body_;
  std::function<void()> onClose_;
};

}  // namespace larkline
