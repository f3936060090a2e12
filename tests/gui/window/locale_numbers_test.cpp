// Numbers keep their decimal point, and ties round away from zero, under the locales whose
// separator is a comma: the readouts, the settings rows and the CSV export.
#include <gtest/gtest.h>

#include <QFile>

#include "core/export/csv_file.h"
#include "decimal_comma_locale.h"
#include "owned_cell_test_access.h"
#include "ui/readouts/note_display.h"
#include "ui/readouts/readout_text.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// 100.125 Hz is exact in binary: a tie that printf would round to even (100.12).
const std::vector<PitchFrame> kFrames = {
    {.hz = 100.125, .confidence = 0.8125, .voiced = true, .timestamp = 0.5},
    {.hz = 0, .confidence = 0, .voiced = false, .timestamp = 0.516},
};

TEST(DecimalCommaLocales, ReadoutsSettingsRowsAndCsvKeepTheirDot) {
  const std::string csvUnderC = buildCsv(kFrames);
  for (const char* name : kDecimalCommaLocales) {
    SCOPED_TRACE(name);
    DecimalCommaLocale locale(name);
    ASSERT_TRUE(locale.active()) << locale.problem();

    EXPECT_EQ(hzText(100.125), "100.13 Hz");
    EXPECT_EQ(centsText(0.25), "+0.3¢");
    EXPECT_EQ(centsText(-0.25), "-0.3¢");

    WindowHarness h;
    h.showAt(1100, 720);
    h.setFrames(kFrames);
    const NoteDisplay& display = *h.window.noteDisplay();
    EXPECT_EQ(display.hzLabel()->text().toStdString(), "100.13 Hz");
    const QString cents = display.centsLabel()->text();
    EXPECT_TRUE(cents.contains('.') && !cents.contains(',')) << cents.toStdString();
    saveScreenshot(h.window, QStringLiteral("window_numbers_%1").arg(QString::fromLatin1(name).left(5)));

    h.state().settingsOpen.set(true);
    settleEvents();
    SettingsPanel& panel = *h.window.settingsPanel();
    setOwned(h.state().historySeconds, 2.5);
    const std::vector<QString> rows = panel.rowTexts();
    EXPECT_EQ(rows[7].toStdString(), "Confidence threshold: 0.40");
    EXPECT_EQ(rows[12].toStdString(), "Time axis (seconds): 2.5s");

    // The CSV export through the panel's button, the dialog pointing into the test folder.
    const std::string path = (h.dir.path() + "/pitch.csv").toStdString();
    h.dialog.answer = path;
    panel.exportButton(2)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.exportStatus()->text().isEmpty(); }, 5000));
    QFile written(QString::fromStdString(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().toStdString(), csvUnderC);
  }
}

}  // namespace
}  // namespace larkline::testing
