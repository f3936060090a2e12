#include "ui/shell/about_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "control/text/utf8_qstring.h"
#include "core/text/ui_text.h"
#include "ui/kit/style_class.h"

// The licences live in a resource of this static library, which the linker keeps only when
// something names it; Q_INIT_RESOURCE must run outside any namespace.
static void initAboutResources() { Q_INIT_RESOURCE(about); }

namespace larkline {

namespace {

constexpr const char* kModelName = "swift-f0";

// nullopt means the file couldn't be opened; an empty file gives an empty string, so callers can
// tell the two apart.
std::optional<QString> readResource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

QPlainTextEdit* licenseView(const QString& text, const QString& name, QWidget* parent) {
  auto* view = new QPlainTextEdit(text, parent);
  view->setReadOnly(true);
  view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view->setAccessibleName(name);
  // Eight lines in the view's own font, so the minimum grows with the font size.
  view->setMinimumHeight(view->fontMetrics().lineSpacing() * 8);
  return view;
}

}  // namespace

// A missing application licence becomes empty text, while a missing model licence stays nullopt,
// which the dialog turns into a notice.
AboutTexts bundledAboutTexts() {
  initAboutResources();
  return {.version = QCoreApplication::applicationVersion(),
          .license = readResource(QStringLiteral(":/larkline/about/LICENSE")).value_or(QString()),
          .modelLicense = readResource(QStringLiteral(":/larkline/about/swift-f0.LICENSE"))};
}

QString copyrightLine(const QString& license) {
  const QRegularExpression line(
      QStringLiteral("^\\s*(Copyright.*)$"),
      QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = line.match(license);
  return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

AboutDialog::AboutDialog(Language language, const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
  // Closing destroys the dialog, so it must be created with new and callers mustn't keep a plain
  // pointer past that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setStyleClass(this, "about");
  const QString title = qs(lookupText(language, "about"));
  setWindowTitle(title);
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);

  auto* product = new QLabel(QStringLiteral("Larkline"), this);
  setStyleClass(product, "about__title");
  layout->addWidget(product);
  version_ =
      new QLabel(qs(lookupText(language, "about.version")) + QStringLiteral(": ") + texts.version, this);
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(version_);
  const QString licenseWord = qs(lookupText(language, "about.license"));
  auto* licenseHeading = new QLabel(licenseWord + QStringLiteral(": MIT"), this);
  layout->addWidget(licenseHeading);
  license_ = licenseView(texts.license, licenseWord + QStringLiteral(" (Larkline)"), this);
  layout->addWidget(license_, 1);

  const QString modelWord = qs(lookupText(language, "about.model"));
  QString modelText = modelWord + QStringLiteral(": ") + QString::fromLatin1(kModelName);
  // Without the licence text the label names neither authors nor licence.
  if (texts.modelLicense) {
    const QString authors = copyrightLine(*texts.modelLicense);
    if (!authors.isEmpty()) modelText += QStringLiteral("\n") + authors;
    modelText += QStringLiteral("\n") + licenseWord + QStringLiteral(": MIT");
  }
  model_ = new QLabel(modelText, this);
  model_->setWordWrap(true);
  model_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(model_);
  const QString modelLicenseName = licenseWord + QStringLiteral(" (") + QString::fromLatin1(kModelName) + ')';
  modelLicense_ =
      licenseView(texts.modelLicense.value_or(qs(lookupText(language, "about.license_unavailable"))),
                  modelLicenseName, this);
  layout->addWidget(modelLicense_, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
  close->setText(qs(lookupText(language, "tooltip.close")));
  setStyleClass(close, "btn");
  // The Close button has the reject role, so it emits rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  if (parent != nullptr) {
    // Multiplying before dividing matters, as 9 / 10 alone is 0. A 500 x 1000 parent gives 450 x
    // 640.
    const QSize size(std::min(560, parent->width() * 9 / 10), std::min(640, parent->height() * 9 / 10));
    resize(size);
  }
}

}  // namespace larkline
