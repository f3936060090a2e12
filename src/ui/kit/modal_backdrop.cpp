#include "ui/kit/modal_backdrop.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/kit/fading_button.h"
#include "ui/kit/pointer_cursor.h"
#include "ui/kit/style_class.h"
#include "ui/kit/theme.h"

namespace larkline {

namespace {
constexpr int kModalMaxWidth = 420;
constexpr int kBackdropPadding = 15;  // 1rem
constexpr double kModalMaxHeightShare = 0.9;

// The modal keeps every click it receives, so none reaches the backdrop.
class ModalFrame final : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};
}  // namespace

ModalBackdrop::ModalBackdrop(QWidget* body, std::function<void()> close, QWidget* parent)
    : QWidget(parent), modal_(new ModalFrame(this)), body_(body), onClose_(std::move(close)) {
  setStyleClass(this, "modal-backdrop");
  setStyleClass(modal_, "modal");
  auto* layout = new QVBoxLayout(modal_);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* header = new QFrame(modal_);
  setStyleClass(header, "modal__header");
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 9, 12, 9);  // 0.6rem x 0.8rem
  title_ = new QLabel(header);
  setStyleClass(title_, "modal__title");
  close_ = new FadingButton(QStringLiteral("✕"), kHeaderButtonFadeMs, header);
  setStyleClass(close_, "header-btn");
  usePointingCursor(close_);
  headerLayout->addWidget(title_, 1);
  headerLayout->addWidget(close_);
  layout->addWidget(header);

  scroll_ = new QScrollArea(modal_);
  setStyleClass(scroll_, "modal__body");
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll_);
  setStyleClass(content, "modal__body-content");
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(12, 12, 12, 12);  // 0.8rem
  body_->setParent(content);
  contentLayout->addWidget(body_);
  scroll_->setWidget(content);
  layout->addWidget(scroll_);
  // Content that appears later (a hint, the export result) grows the modal up to its limit.
  content->installEventFilter(this);

  connect(close_, &QPushButton::clicked, this, [this] { onClose_(); });
  if (parent != nullptr) setGeometry(parent->rect());
  raise();
}

void ModalBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 153));  // black at 60 %
  // The modal's shadow, 20 px down and about 60 px soft, painted here: a graphics effect on
  // the modal would nest with the dimmed settings row's and draw that row out of place.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  constexpr int kSteps = 10;
  for (int step = kSteps; step > 0; --step) {
    const double spread = 3.0 * step;
    painter.setBrush(QColor(0, 0, 0, 14));
    painter.drawRoundedRect(
        QRectF(modal_->geometry()).translated(0, 20).adjusted(-spread, -spread, spread, spread), 10 + spread,
        10 + spread);
  }
}

void ModalBackdrop::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!modal_->geometry().contains(event->position().toPoint())) onClose_();
}

void ModalBackdrop::resizeEvent(QResizeEvent*) { placeModal(); }

bool ModalBackdrop::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::LayoutRequest && watched == scroll_->widget()) placeModal();
  return QWidget::eventFilter(watched, event);
}

void ModalBackdrop::placeModal() {
  const int width = std::min(kModalMaxWidth, std::max(0, this->width() - 2 * kBackdropPadding));
  const int available =
      std::min(static_cast<int>(height() * kModalMaxHeightShare), height() - 2 * kBackdropPadding);
  // Around the body: the modal's border (from the style sheet) and its layout's margins.
  const int border = 2 * modal_->frameWidth();
  const QMargins margins = modal_->layout()->contentsMargins();
  const int bodyWidth = width - border - margins.left() - margins.right();
  int bodyHeight = scroll_->widget()->heightForWidth(bodyWidth);
  if (bodyHeight < 0) bodyHeight = scroll_->widget()->sizeHint().height();
  const int natural = border + margins.top() + margins.bottom() +
                      modal_->layout()->itemAt(0)->widget()->sizeHint().height() + bodyHeight;
  const int modalHeight = std::max(0, std::min(available, natural));
  // Content that fits needs no scroll bar; one left over from a smaller window would narrow
  // the content, make it taller and so keep itself.
  const Qt::ScrollBarPolicy policy = natural <= available ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  if (scroll_->verticalScrollBarPolicy() != policy) {
    scroll_->setVerticalScrollBarPolicy(policy);
    // The scroll area sizes its content again only on a layout request of its own.
    QCoreApplication::postEvent(scroll_, new QEvent(QEvent::LayoutRequest));
  }
  modal_->setGeometry((this->width() - width) / 2, (height() - modalHeight) / 2, width, modalHeight);
}

}  // namespace larkline
