// The header's credit links exist only for configured addresses; "About Larkline" in the
// settings shows the version, our licence and the pitch model's name, authors and licence.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QScrollArea>

#include "ui/settings/settings_panel.h"
#include "ui/shell/about_dialog.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Returns nullopt only when the file cannot be opened; an empty file gives an empty string, so the
// caller can tell the two apart.
std::optional<QString> readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

TEST(CreditLinks, OnlyConfiguredAddressesAreShown) {
  struct Case {
    std::string product;
    std::string maker;
    std::vector<QString> shown;
  };
  const std::vector<Case> cases = {
      {"", "", {}},
      {"https://larkline.example/", "", {"larkline.example/"}},
      {"", "https://maker.example/", {"maker.example/"}},
      {"https://larkline.example/", "https://maker.example/", {"larkline.example/", "maker.example/"}},
  };
  for (const Case& c : cases) {
    WindowHarness h;
    // The addresses are handed over at construction, so each case builds its own window on top of
    // the harness's state and services.
    MainWindow window({.state = h.state(),
                       .controller = h.monitor.controller,
                       .host = h.host,
                       .recorder = h.monitor.recording,
                       .devices = h.monitor.devices,
                       .productUrl = c.product,
                       .makerUrl = c.maker});
    window.resize(1100, 720);
    window.show();
    settleEvents();
    std::vector<QString> shown;
    for (QLabel* link : window.creditLinks()) {
      EXPECT_TRUE(link->isVisible());
      shown.push_back(link->text());
    }
    // Comparing whole vectors checks the number of links, their texts and their order, product
    // before maker.
    EXPECT_EQ(shown, c.shown) << c.product << " " << c.maker;
    if (c.shown.empty()) {
      // Nothing in the header leads anywhere: no label there names an address.
      for (QLabel* label : window.findChildren<QLabel*>()) {
        // A hidden label may still hold an address; only a visible one fails the check.
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral(".example")));
      }
      saveScreenshot(window, "window_no_credit_links");
    }
  }
}

// Takes the user's route, from the settings entry by click to the box, once per language with a
// fresh harness, and compares the licence texts with the files on disk.
TEST(About, TheSettingsEntryShowsVersionAndBothLicencesInEitherLanguage) {
  // Both expected version labels below carry this number, so it has to be set before a box is
  // opened.
  QCoreApplication::setApplicationVersion(QStringLiteral("0.2.0"));
  const std::optional<QString> ours = readFile(QStringLiteral(LARKLINE_SOURCE_DIR "/LICENSE"));
  // Our own licence must be readable, while the model's may be missing, which selects the other
  // branch further down.
  ASSERT_TRUE(ours.has_value());
  const std::optional<QString> model =
      readFile(QStringLiteral(LARKLINE_SHARED_DIR "/models/swift-f0.LICENSE"));
  struct Case {
    Language language;
    const char* entry;
    const char* version;
    const char* unavailable;
  };
  const std::vector<Case> cases = {
      {Language::English, "About Larkline", "Version: 0.2.0", "The license text is unavailable"},
      {Language::Japanese, "Larkline について", "バージョン: 0.2.0", "ライセンス文を読み込めません"},
  };
  for (const Case& c : cases) {
    WindowHarness h;
    h.state().setLang(c.language);
    h.showAt(1100, 720);
    h.state().settingsOpen.set(true);
    settleEvents();
    QPushButton* entry = h.window.settingsPanel()->aboutButton();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromUtf8(c.entry));
    if (c.language == Language::English) {
      // The entry can lie below the visible part of the scroll area, so it is scrolled into view
      // before the screenshot.
      h.window.modal()->findChild<QScrollArea*>()->ensureWidgetVisible(entry);
      saveScreenshot(h.window, "settings_about_entry");
    }
    entry->click();
    settleEvents();
    auto* about = h.window.findChild<AboutDialog*>();
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->parentWidget(), &h.window);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), QString::fromUtf8(c.entry));
    EXPECT_EQ(about->versionLabel()->text(), QString::fromUtf8(c.version));
    EXPECT_EQ(about->licenseText()->toPlainText(), *ours);
    EXPECT_TRUE(about->modelLabel()->text().contains("swift-f0"));
    if (model) {
      // The build found the model's licence beside the model and embedded it.
      EXPECT_EQ(about->modelLicenseText()->toPlainText(), *model);
      EXPECT_TRUE(about->modelLabel()->text().contains(copyrightLine(*model)));
      EXPECT_FALSE(copyrightLine(*model).isEmpty());
    } else {
      EXPECT_EQ(about->modelLicenseText()->toPlainText(), QString::fromUtf8(c.unavailable));
    }
    // Closing the settings leaves the box open: it belongs to the window.
    h.state().settingsOpen.set(false);
    // Lets the closing of the settings take effect first, so that a box tied to them would be gone
    // before the lookup.
    settleEvents();
    EXPECT_NE(h.window.findChild<AboutDialog*>(), nullptr);
    saveScreenshot(*about, c.language == Language::English ? "about_en" : "about_ja");
    about->close();
  }
}

// Constructs the box directly with no model licence, so this case is covered whether or not the
// build found the file.
TEST(About, WithoutTheModelsLicenceFileTheBoxSaysSo) {
  for (const auto& [language, text] : {std::pair{Language::English, "The license text is unavailable"},
                                       std::pair{Language::Japanese, "ライセンス文を読み込めません"}}) {
    // Declared before the box so that it is destroyed after it; a parent destroyed first would
    // delete its child, which lives on the stack here.
    QWidget owner;
    AboutDialog about(language, {.version = "0.2.0", .license = "MIT License", .modelLicense = std::nullopt},
                      &owner);
    EXPECT_EQ(about.modelLicenseText()->toPlainText(), QString::fromUtf8(text));
    EXPECT_TRUE(about.modelLabel()->text().contains("swift-f0"));
  }
}

TEST(About, TheAuthorsAreTheLicencesCopyrightLine) {
  EXPECT_EQ(copyrightLine("MIT License\n\nCopyright (c) 2025 A. Author, B. Author\n\nPermission …"),
            "Copyright (c) 2025 A. Author, B. Author");
  EXPECT_EQ(copyrightLine("no such line"), "");
}

}  // namespace
}  // namespace larkline::testing
