#pragma once
// "About Larkline": the version, our licence, and the pitch model's name, authors and
// licence, which the model's licence asks to be shown wherever the model is shipped. A
// small dialog belonging to the main window, worded in the language of the moment.
//
// Interface thread only.
//
//   auto* about = new AboutDialog(state.lang().peek(), bundledAboutTexts(), &mainWindow);
//   about->open();   // deletes itself when closed
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <optional>

#include "core/values/language.h"

namespace larkline {

struct AboutTexts {
  QString version;
  QString license;                      // ours, the repository's LICENSE
  std::optional<QString> modelLicense;  // none when the build found no licence file
};

// The version set on the application and the licences embedded at build time.
AboutTexts bundledAboutTexts();

// The copyright line of a licence text ("Copyright (c) 2025 …"), or empty.
QString copyrightLine(const QString& license);

class AboutDialog final : public QDialog {
  Q_OBJECT
 public:
  AboutDialog(Language language, const AboutTexts& texts, QWidget* parent);

  QLabel* versionLabel() const { return version_; }
  QPlainTextEdit* licenseText() const { return license_; }
  QLabel* modelLabel() const { return model_; }
  QPlainTextEdit* modelLicenseText() const { return modelLicense_; }

 private:
  QLabel* version_;
  QPlainTextEdit* license_;
  QLabel* model_;
  QPlainTextEdit* modelLicense_;
};

}  // namespace larkline
