// `cmake --install` of this build: the program, its desktop entry and its icon in every
// size, in the places a desktop looks for them.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr std::array kIconSizes = {16, 24, 32, 48, 128, 256};

// Installs the build into a fresh prefix once for all the tests below.
class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<QTemporaryDir>();
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(LARKLINE_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(LARKLINE_BINARY_DIR), QStringLiteral("--prefix"),
                 prefix_->path()});
    cmake.waitForFinished(120000);
    output_ = QString::fromUtf8(cmake.readAll());
    exitCode_ = cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
  }
  static void TearDownTestSuite() { prefix_.reset(); }

  void SetUp() override { ASSERT_EQ(exitCode_, 0) << "cmake --install failed:\n" << output_.toStdString(); }

  static QString installed(const QString& relative) { return prefix_->path() + '/' + relative; }

  static inline std::unique_ptr<QTemporaryDir> prefix_;
  static inline QString output_;
  static inline int exitCode_ = -1;
};

// The keys of the [Desktop Entry] group; fails on lines outside any group or without "=".
QMap<QString, QString> desktopEntryKeys(const QString& path, QString& problem) {
  QMap<QString, QString> keys;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    problem = "cannot open " + path;
    return keys;
  }
  QTextStream in(&file);
  QString group;
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      group = line;
      continue;
    }
    const qsizetype equals = line.indexOf('=');
    if (group.isEmpty() || equals <= 0) {
      problem = "stray line: " + line;
      continue;
    }
    if (group == QLatin1String("[Desktop Entry]")) keys.insert(line.left(equals), line.mid(equals + 1));
  }
  return keys;
}

TEST_F(Install, PutsTheExecutableInBin) {
  const QFileInfo program(installed("bin/larkline"));
  EXPECT_TRUE(program.isFile());
  EXPECT_TRUE(program.isExecutable());
}

TEST_F(Install, PutsTheIconInEverySizeIntoTheIconTheme) {
  for (const int size : kIconSizes) {
    SCOPED_TRACE(size);
    const QString path =
        installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.larkline.app.png").arg(size));
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_EQ(image.size(), QSize(size, size));
  }
  QFile scalable(installed("share/icons/hicolor/scalable/apps/com.larkline.app.svg"));
  ASSERT_TRUE(scalable.open(QIODevice::ReadOnly));
  const QByteArray svg = scalable.readAll();
  EXPECT_TRUE(svg.startsWith("<svg")) << svg.left(40).toStdString();
  EXPECT_TRUE(svg.contains("viewBox=\"0 0 256 256\""));
}

TEST_F(Install, PutsTheDesktopEntryWithItsKeys) {
  QString problem;
  const auto keys = desktopEntryKeys(installed("share/applications/com.larkline.app.desktop"), problem);
  EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  EXPECT_EQ(keys.value("Type"), "Application");
  EXPECT_EQ(keys.value("Name"), "Larkline");
  EXPECT_EQ(keys.value("Exec"), "larkline");
  EXPECT_EQ(keys.value("Icon"), "com.larkline.app");
  EXPECT_EQ(keys.value("Terminal"), "false");
  EXPECT_EQ(keys.value("Categories"), "AudioVideo;Audio;Music;");
  EXPECT_FALSE(keys.value("Comment").isEmpty());
  const QString japanese = keys.value("Comment[ja]");
  ASSERT_FALSE(japanese.isEmpty());
  // Written in Japanese, not a copy of the English comment.
  EXPECT_TRUE(std::any_of(japanese.begin(), japanese.end(), [](QChar c) { return c.unicode() >= 0x3040; }));
}

TEST_F(Install, TheDesktopEntryPassesTheValidator) {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/setup.sh installs it)";
  QProcess validate;
  validate.setProcessChannelMode(QProcess::MergedChannels);
  validate.start(validator, {installed("share/applications/com.larkline.app.desktop")});
  ASSERT_TRUE(validate.waitForFinished(30000));
  const QString report = QString::fromUtf8(validate.readAll());
  EXPECT_EQ(validate.exitCode(), 0) << report.toStdString();
  // Hints count too: the entry should be clean.
  EXPECT_TRUE(report.trimmed().isEmpty()) << report.toStdString();
}

}  // namespace
