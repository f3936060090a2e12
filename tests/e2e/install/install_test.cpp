// `cmake --install` of this build: the program, its desktop entry, its icon in every size,
// its AppStream metainfo, manual page, bash completion and copyright file, in the places a
// desktop, man and bash look for them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

// Edge lengths in pixels, used for both the folder name and the image inside it. The scalable icon
// is checked separately.
constexpr std::array kIconSizes = {16, 24, 32, 48, 128, 256};

// Installs the build into a fresh prefix once for all the tests below.
class Install : public ::testing::Test {
 protected:
  // Runs once per test suite, not per test. Completion inherits it and is a suite of its own, so
  // it gets a second, fresh installation after the first has been torn down.
  static void SetUpTestSuite() {
    prefix_ = std::make_unique<QTemporaryDir>();
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(LARKLINE_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(LARKLINE_BINARY_DIR), QStringLiteral("--prefix"),
                 prefix_->path()});
    cmake.waitForFinished(120000);
    output_ = QString::fromUtf8(cmake.readAll());
    // A crash leaves no meaningful exit code, so it is turned into -1, which SetUp rejects.
    exitCode_ = cmake.exitStatus() == QProcess::NormalExit ? cmake.exitCode() : -1;
  }
  // Destroying the QTemporaryDir also deletes the installed files.
  static void TearDownTestSuite() { prefix_.reset(); }

  // A fatal failure in SetUp skips the test body, so no test looks for files of a failed
  // installation, and the output of cmake shows why.
  void SetUp() override { ASSERT_EQ(exitCode_, 0) << "cmake --install failed:\n" << output_.toStdString(); }

  // Takes a path without a leading slash, and needs the prefix that SetUpTestSuite creates.
  static QString installed(const QString& relative) { return prefix_->path() + '/' + relative; }

  // Static, because the suite's setup runs before any fixture object exists and the tests share
  // its result.
  static inline std::unique_ptr<QTemporaryDir> prefix_;
  static inline QString output_;
  static inline int exitCode_ = -1;
};

// The keys of the [Desktop Entry] group; fails on lines outside any group or without "=".
QMap<QString, QString> desktopEntryKeys(const QString& path, QString& problem) {
  // A repeated key keeps its last value. The problem text is written only when something is wrong,
  // so the caller passes an empty string and checks that it stayed empty.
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
    // Position -1 means no "=" and 0 means an empty key; both are refused. Reading goes on after a
    // stray line, so the last one found is reported.
    const qsizetype equals = line.indexOf('=');
    if (group.isEmpty() || equals <= 0) {
      problem = "stray line: " + line;
      continue;
    }
    // Split at the first "=", so a value may contain more of them. Other groups are still checked
    // for stray lines, but their keys are left out.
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
    // One arg() call fills both places of %1: size 48 gives 48x48.
    const QString path =
        installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.larkline.app.png").arg(size));
    // A null image means that the file is missing or cannot be decoded; the size check then
    // catches an icon put into the wrong folder.
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    EXPECT_EQ(image.size(), QSize(size, size));
  }
  QFile scalable(installed("share/icons/hicolor/scalable/apps/com.larkline.app.svg"));
  ASSERT_TRUE(scalable.open(QIODevice::ReadOnly));
  const QByteArray svg = scalable.readAll();
  // The element has to be the very first thing in the file, with no XML declaration or blank
  // before it.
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
  // The language in brackets is part of the key. Hiragana begins at U+3040 and Latin letters lie
  // far below, so a single character from there upwards tells the translation from English text.
  const QString japanese = keys.value("Comment[ja]");
  ASSERT_FALSE(japanese.isEmpty());
  // Written in Japanese, not a copy of the English comment.
  EXPECT_TRUE(std::any_of(japanese.begin(), japanese.end(), [](QChar c) { return c.unicode() >= 0x3040; }));
}

TEST_F(Install, TheDesktopEntryPassesTheValidator) {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate is missing (scripts/setup.sh installs it)";
  QProcess validate;
  // Merged, so that a hint on either stream ends up in the report, which must be empty even when
  // the exit code is 0.
  validate.setProcessChannelMode(QProcess::MergedChannels);
  validate.start(validator, {installed("share/applications/com.larkline.app.desktop")});
  ASSERT_TRUE(validate.waitForFinished(30000));
  const QString report = QString::fromUtf8(validate.readAll());
  EXPECT_EQ(validate.exitCode(), 0) << report.toStdString();
  // Hints count too: the entry should be clean.
  EXPECT_TRUE(report.trimmed().isEmpty()) << report.toStdString();
}

// An exit code of -1 stands for a crash or a timeout; after a timeout both texts are empty as
// well.
struct ProcessResult {
  int exitCode = -1;
  QString output;  // standard output
  QString errors;  // standard error
};

// Starts the program directly, without a shell, so arguments need no quoting. The two output
// streams are kept apart because some tests require standard error to be empty.
ProcessResult run(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  ProcessResult result;
  // On a timeout the QProcess goes out of scope here, which kills the program.
  if (!process.waitForFinished(60000)) return result;
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.output = QString::fromUtf8(process.readAllStandardOutput());
  result.errors = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// An ASSERT can't be used in a function that returns a value, so a missing tool is only recorded
// here. The caller has to stop on an empty path itself.
QString requireTool(const char* name) {
  QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
  EXPECT_FALSE(path.isEmpty()) << name << " is missing (scripts/setup.sh installs it)";
  return path;
}

TEST_F(Install, TheProgramReportsItsVersionAndModel) {
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    const ProcessResult reported = run(installed("bin/larkline"), {QString::fromLatin1(option)});
    EXPECT_EQ(reported.exitCode, 0);
    // The whole output is compared, up to the line break. The expected version is a string literal
    // set by the build and joined to its neighbours.
    EXPECT_EQ(reported.output.toStdString(),
              "larkline " LARKLINE_EXPECTED_VERSION " (pitch model: swift-f0)\n");
  }
  const ProcessResult help = run(installed("bin/larkline"), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.output.contains("-V, --version")) << help.output.toStdString();
}

TEST_F(Install, TheMetainfoPassesTheValidatorAndNamesThisVersion) {
  const QString metainfo = installed("share/metainfo/com.larkline.app.metainfo.xml");
  const QString validator = requireTool("appstreamcli");
  ASSERT_FALSE(validator.isEmpty());
  // Without network access the result doesn't depend on whether the addresses in the file can be
  // reached.
  const ProcessResult validated = run(validator, {"validate", "--no-net", metainfo});
  EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString() << validated.errors.toStdString();

  QFile file(metainfo);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString xml = QString::fromUtf8(file.readAll());
  // The version is taken from the installed program and not from the build settings, so the
  // metainfo is compared with what a user would see.
  const ProcessResult version = run(installed("bin/larkline"), {"--version"});
  ASSERT_EQ(version.exitCode, 0);
  // "larkline 0.2.0 (pitch model: ...)": the newest release is the program's own version.
  const QString number = version.output.section(' ', 1, 1);
  ASSERT_FALSE(number.isEmpty()) << version.output.toStdString();
  // The closing quote is part of the search, so 0.2 would not be satisfied by a release 0.2.0.
  EXPECT_TRUE(xml.contains("<release version=\"" + number + "\"")) << number.toStdString();
  EXPECT_TRUE(xml.contains("<launchable type=\"desktop-id\">com.larkline.app.desktop</launchable>"));
}

TEST_F(Install, TheManualPageRendersCleanlyAndCoversEveryTool) {
  const QString page = installed("share/man/man1/larkline.1.gz");
  ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
  const QString man = requireTool("man");
  ASSERT_FALSE(man.isEmpty());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // A fixed width and locale make the rendered text independent of the terminal and the language
  // of the machine.
  environment.insert("MANWIDTH", "80");
  environment.insert("LC_ALL", "C.UTF-8");
  // -l reads the given file instead of searching the manual path. With --warnings, formatting
  // problems appear on standard error, which is why that must be empty.
  const ProcessResult rendered = run(man, {"--warnings", "-l", page}, environment);
  ASSERT_EQ(rendered.exitCode, 0) << rendered.errors.toStdString();
  EXPECT_TRUE(rendered.errors.isEmpty()) << rendered.errors.toStdString();

  // Every tool the program lists has its section, headed by its own usage line.
  const QString program = installed("bin/larkline");
  const ProcessResult help = run(program, {"--help"});
  ASSERT_EQ(help.exitCode, 0);
  // Everything after the first "Tools" in the help, so the options listed before it are not taken
  // for tools.
  const QString tools = help.output.section("Tools", 1);
  QStringList toolNames;
  for (const QString& line : tools.split('\n')) {
    // A tool's line is indented by exactly two spaces and starts with a small letter. Deeper
    // indented lines have a space in that place and options a dash, so neither counts. The size is
    // tested first to keep the index in range.
    if (line.startsWith("  ") && line.size() > 2 && line[2].isLower())
      toolNames << line.simplified().section(' ', 0, 0);
  }
  // Guards the loop below, which would pass without checking anything if the list came out empty.
  // A new tool needs this number raised.
  ASSERT_EQ(toolNames.size(), 8) << tools.toStdString();
  // Runs of blanks and line breaks become one space, so a usage line that was wrapped at 80
  // columns can still be found.
  const QString text = rendered.output.simplified();
  for (const QString& tool : toolNames) {
    SCOPED_TRACE(tool.toStdString());
    const ProcessResult toolHelp = run(program, {tool, "--help"});
    ASSERT_EQ(toolHelp.exitCode, 0);
    // The first line of the tool's help without its label, so the page and the program must give
    // the same usage.
    const QString usage = toolHelp.output.section('\n', 0, 0).remove("Usage: ");
    EXPECT_TRUE(text.contains(usage)) << usage.toStdString();
    EXPECT_TRUE(toolHelp.output.contains("Exit codes:"));
  }
  for (const char* section :
       {"THE WINDOW", "KEYS", "TOOLS", "FILES", "lrk.lang", "lrk.fps", "lrk.echoCancel", "--version"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(section))) << section;
  }
}

TEST_F(Install, TheCopyrightFileCarriesBothMitNotices) {
  QFile file(installed("share/doc/larkline/copyright"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString copyright = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(
      copyright.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
  EXPECT_TRUE(copyright.contains("Copyright: 2026 The Larkline developers"));
  // Read from the shared source folder and not from the prefix, so the installed text is compared
  // with the licence that comes with the model.
  QFile modelLicence(QStringLiteral(LARKLINE_SHARED_DIR "/models/swift-f0.LICENSE"));
  ASSERT_TRUE(modelLicence.open(QIODevice::ReadOnly));
  // The model's notice, line by line, as a field continuation (" " before each line).
  for (const QString& line : QString::fromUtf8(modelLicence.readAll()).split('\n')) {
    if (line.isEmpty()) continue;
    // The line breaks on both sides make this a match of the whole line, not of a part of a longer
    // one.
    EXPECT_TRUE(copyright.contains("\n " + line + "\n")) << line.toStdString();
  }
}

// Completion: the words bash offers for a command line, with `larkline` on PATH answering
// `devices` with two known inputs and one output and passing everything else to the
// installed program.
class Completion : public Install {
 protected:
  // The words offered, sorted, separated by spaces.
  static std::string complete(const QStringList& words) {
    const QString fakeDir = prefix_->path() + "/fake-bin";
    QDir().mkpath(fakeDir);
    QFile fake(fakeDir + "/larkline");
    // Written by the first call; later calls of the suite reuse it.
    if (!fake.exists()) {
      fake.open(QIODevice::WriteOnly);
      // The arguments are compared as a whole, so only a bare "devices" gets the fixed list, and
      // "devices --help" reaches the real program. That one is run by its full path; a plain name
      // would find this script again.
      fake.write(QStringLiteral("#!/bin/sh\n"
                                "if [ \"$*\" = devices ]; then\n"
                                "  printf 'input\\tmic.front\\tFront microphone\\n'\n"
                                "  printf 'input\\tmic.usb\\tUSB microphone\\n'\n"
                                "  printf 'output\\tspeakers\\tSpeakers\\n'\n"
                                "  printf 'system-audio\\tyes\\n'\n"
                                "  exit 0\n"
                                "fi\n"
                                "exec '%1' \"$@\"\n")
                     .arg(installed("bin/larkline"))
                     .toUtf8());
      fake.close();
      fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    }
    QStringList quoted;
    // The quotes keep an empty last word as an element of the bash array. Words with a single
    // quote in them would break the script.
    for (const QString& word : words) quoted << "'" + word + "'";
    // Sets the variables bash fills in before it calls a completion function, calls the function
    // and prints its answers one per line. The index points at the last word: for larkline record
    // --input and an empty word there are four words, so it is 3.
    const QString script = QStringLiteral(
                               "source '%1'\n"
                               "COMP_WORDS=(%2)\n"
                               "COMP_CWORD=%3\n"
                               "_larkline\n"
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(installed("share/bash-completion/completions/larkline"), quoted.join(' '))
                               .arg(words.size() - 1);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", fakeDir + ":" + environment.value("PATH"));
    const ProcessResult result = run(QStringLiteral("/bin/bash"), {"-c", script}, environment);
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    // With nothing to offer, printf still prints one empty line. Skipping empty parts turns that
    // into an empty result.
    QStringList offered = result.output.split('\n', Qt::SkipEmptyParts);
    // Sorted, so the expected texts don't depend on the order in which the function lists its
    // answers.
    offered.sort();
    return offered.join(' ').toStdString();
  }
};

TEST_F(Completion, OffersToolsOptionsAndDeviceIds) {
  // An empty last word asks for everything that fits at that place, and an empty expected text
  // means that nothing may be offered. The device cases show that inputs and outputs are kept
  // apart and that the system-audio line is not taken for a device.
  const struct {
    QStringList line;  // the words typed, the last one being completed
    std::string offered;
  } cases[] = {
      {{"larkline", "an"}, "analyze"},
      {{"larkline", "--"}, "--diag --help --version"},
      {{"larkline", "analyze", "--c"}, "--confidence --csv"},
      {{"larkline", "monitor", "--e"}, "--echo-cancel"},
      {{"larkline", "record", "--input", ""}, "default mic.front mic.usb"},
      {{"larkline", "record", "--input", "mic.u"}, "mic.usb"},
      {{"larkline", "tone", "--output", ""}, "default speakers"},
      {{"larkline", "analyze", "--threads", ""}, ""},
      {{"larkline", "devices", "--"}, "--help"},
      {{"larkline", "nonsense", "--"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.join(' ').toStdString());
    EXPECT_EQ(complete(c.line), c.offered);
  }
}

}  // namespace
