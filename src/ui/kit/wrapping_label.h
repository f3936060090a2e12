#pragma once
// A word-wrapped label that remembers its height for a width. QLabel measures its text anew at
// each of the several heightForWidth calls of every layout pass, and a pass runs whenever any
// label beside it changes its text (the readouts, several times a second).
//
// Interface thread only.
//
//   auto* status = new WrappingLabel(parent);   // word wrap on
//   status->setText("Detecting");
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace larkline {

class WrappingLabel : public QLabel {
  Q_OBJECT
 public:
  explicit WrappingLabel(QWidget* parent = nullptr);

  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;

 private:
  // Everything QLabel's measure of a plain text depends on besides the width.
  struct Inputs {
    QString text;
    QFont font;
    QMargins contents;
    int margin;
    int indent;
    Qt::Alignment alignment;
    Qt::TextFormat format;

    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  struct Height {
    int width;
    int height;
  };
  // A layout pass asks at more than one width: the label's own and those its ancestors try.
  static constexpr std::size_t kWidths = 4;

  Inputs inputs() const;

  mutable std::optional<Inputs> measured_;  // what the heights below were measured for
  mutable std::array<std::optional<Height>, kWidths> heights_;
  mutable std::size_t next_ = 0;  // the slot the next new width takes
};

}  // namespace larkline
