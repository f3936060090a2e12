// Buttons glide between the style sheet's looks: hover, disabling and class changes fade the
// background and border over the theme's fade times, and at rest they look as the
// style sheet draws them.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "ui/kit/eliding_button.h"
#include "ui/kit/fading_button.h"
#include "ui/kit/style_class.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

// Real buttons are put through pointer moves, class changes and disabling, and their colours are
// read back from grabbed pixels. ButtonBench sets up one button on a themed panel; the tests move
// the pointer through it, sample the background and ask whether the button's animation is running.
// The fading tests check the resting colour, trigger a change, and let the animation stop before
// checking the end colour. Where a halfway colour matters, the animation is set to half its
// duration instead of being timed. These constants are the colours expected at rest.
const QColor kBtn(0x1f, 0x29, 0x37);
const QColor kBtnHover(0x37, 0x41, 0x51);
const QColor kBtnActive(0x0e, 0x74, 0x90);
const QColor kBtnDisabled(0x16, 0x1c, 0x24);
const QColor kHeader(0x16, 0x1b, 0x22);  // the header behind the transparent header buttons

// A themed panel holding one button of the given classes.
struct ButtonBench {
  explicit ButtonBench(const QString& classes) {
    styleAsWindow(panel, QStringLiteral("app"));
    auto* layout = new QHBoxLayout(&panel);
    button = new ElidingButton(&panel);
    button->setFullText(QStringLiteral("Stop"));
    setStyleClass(button, classes);
    layout->addWidget(button);
    panel.resize(200, 60);
    panel.show();
    // EXPECT, not ASSERT: a fatal assertion returns from its function, which a constructor does
    // not allow.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&panel));
    settleEvents();
  }
  // A background pixel inside the border, clear of the label.
  QColor background() { return button->grab().toImage().pixelColor(8, button->height() / 2); }
  void hover() {
    // Qt drops a move to where the pointer already is, so come in from the panel's corner.
    QTest::mouseMove(&panel, QPoint(1, 1));
    QTest::mouseMove(button, button->rect().center());
    settleEvents();
  }
  void leave() {
    QTest::mouseMove(&panel, QPoint(1, 1));
    settleEvents();
  }
  bool fading() const { return button->fade()->state() == QAbstractAnimation::Running; }

  QWidget panel;
  // Owned by the panel as its Qt parent, so it is gone once the bench is destroyed.
  ElidingButton* button;
};

// Compares red, green and blue one by one and leaves alpha out; a failure prints the actual
// colour.
void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
  EXPECT_NEAR(actual.red(), expected.red(), tolerance) << actual.name().toStdString();
  EXPECT_NEAR(actual.green(), expected.green(), tolerance) << actual.name().toStdString();
  EXPECT_NEAR(actual.blue(), expected.blue(), tolerance) << actual.name().toStdString();
}

// Integer division rounds each channel down: kBtn to kBtnHover gives red (31 + 55) / 2 = 43, green
// 53 and blue 68. Callers allow a tolerance of 2 on top.
QColor midway(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The largest difference of any colour channel between two images of one size.
int largestChannelDifference(const QImage& a, const QImage& b) {
  // 255 is the largest difference a channel can have, so a size mismatch fails the caller's limit,
  // and the loop below never reads outside the second image.
  if (a.size() != b.size()) return 255;
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QColor ca = a.pixelColor(x, y);
      const QColor cb = b.pixelColor(x, y);
      largest = std::max({largest, std::abs(ca.red() - cb.red()), std::abs(ca.green() - cb.green()),
                          std::abs(ca.blue() - cb.blue()), std::abs(ca.alpha() - cb.alpha())});
    }
  }
  return largest;
}

TEST(ButtonFade, AtRestButtonsLookAsTheStyleSheetDrawsThem) {
  QWidget panel;
  styleAsWindow(panel, QStringLiteral("app"));
  auto* layout = new QHBoxLayout(&panel);
  struct Pair {
    QString classes;
    bool enabled;
    QPushButton* plain;
    FadingButton* fading;
  };
  std::vector<Pair> pairs;
  for (const auto& [classes, enabled] : std::vector<std::pair<QString, bool>>{{"btn", true},
                                                                              {"btn btn--primary", true},
                                                                              {"btn btn--primary", false},
                                                                              {"btn btn--active", true},
                                                                              {"btn btn--rec", true},
                                                                              {"btn btn--ghost", true},
                                                                              {"btn", false},
                                                                              {"header-btn", true}}) {
    auto* plain = new QPushButton(QStringLiteral("REC"), &panel);
    auto* fading = new FadingButton(QStringLiteral("REC"), kButtonFadeMs, &panel);
    // The list type is spelled out because the two pointers have different types, from which a
    // bare braced list cannot be deduced.
    for (QPushButton* button : std::initializer_list<QPushButton*>{plain, fading}) {
      setStyleClass(button, classes);
      button->setEnabled(enabled);
      // Both buttons need the same size, or the images could not be compared pixel by pixel.
      button->setFixedSize(60, 34);
      layout->addWidget(button);
    }
    pairs.push_back({classes, enabled, plain, fading});
  }
  // Shown only after classes and enabled states are set, so the comparison is of looks at rest,
  // not of a change under way.
  panel.show();
  settleEvents();
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.classes.toStdString() + (pair.enabled ? "" : " disabled"));
    // The bevel passes through a premultiplied image, so antialiased corner pixels may round
    // a step or two apart; everything else is identical.
    EXPECT_LE(largestChannelDifference(pair.fading->grab().toImage(), pair.plain->grab().toImage()), 2);
    EXPECT_NE(pair.fading->fade()->state(), QAbstractAnimation::Running);
  }
}

TEST(ButtonFade, HoverFadesTheBackgroundFromTheOldColourToTheHoverColour) {
  ButtonBench bench(QStringLiteral("btn"));
  EXPECT_EQ(bench.background(), kBtn);
  EXPECT_FALSE(bench.fading());
  EXPECT_EQ(bench.button->fade()->duration(), 100);

  bench.hover();
  // Fatal, since without the pointer over the button the colour checks below would mean nothing.
  ASSERT_TRUE(bench.button->underMouse());
  // The fade has only begun: the old colour still shows.
  bench.button->fade()->setCurrentTime(0);
  EXPECT_TRUE(bench.fading());
  expectNear(bench.background(), kBtn, 1);
  // Half of the 100 ms duration, so (43, 53, 68) is expected. No event loop runs between setting
  // the time and the grab, so the animation cannot move on in between.
  bench.button->fade()->setCurrentTime(50);
  expectNear(bench.background(), midway(kBtn, kBtnHover), 2);

  QTRY_VERIFY_WITH_TIMEOUT(!bench.fading(), 2000);
  EXPECT_EQ(bench.background(), kBtnHover);
}

TEST(ButtonFade, LeavingTakesTheFadeTimeBackToTheRestingColour) {
  ButtonBench bench(QStringLiteral("btn"));
  ASSERT_EQ(bench.background(), kBtn);
  bench.hover();
  EXPECT_TRUE(bench.fading());
  // The hover fade has to end first, so that leaving starts from the full hover colour.
  QTRY_VERIFY_WITH_TIMEOUT(!bench.fading(), 2000);
  ASSERT_EQ(bench.background(), kBtnHover);

  // Started before the pointer leaves, so the measured time covers the whole fade back.
  QElapsedTimer clock;
  clock.start();
  bench.leave();
  EXPECT_TRUE(bench.fading());
  QTRY_VERIFY_WITH_TIMEOUT(!bench.fading(), 2000);
  EXPECT_GE(clock.elapsed(), kButtonFadeMs - 5);  // not a jump
  EXPECT_EQ(bench.background(), kBtn);
}

TEST(ButtonFade, ADisabledButtonShowsNoHoverColourAndDoesNotFade) {
  ButtonBench bench(QStringLiteral("btn"));
  bench.button->setEnabled(false);
  settleEvents();
  // Disabling can itself start a fade; it must be over before the hover, or the last check could
  // catch that one.
  QTRY_VERIFY_WITH_TIMEOUT(!bench.fading(), 2000);
  ASSERT_EQ(bench.background(), kBtnDisabled);

  bench.hover();
  ASSERT_TRUE(bench.button->underMouse());
  EXPECT_EQ(bench.background(), kBtnDisabled);
  EXPECT_FALSE(bench.fading());
}

TEST(ButtonFade, AClassChangeFadesToTheNewVariant) {
  ButtonBench bench(QStringLiteral("btn"));
  ASSERT_EQ(bench.background(), kBtn);
  setStyleClass(bench.button, QStringLiteral("btn btn--active"));
  // No events are processed since the class change, so the fade is still at its start and the old
  // colour shows.
  expectNear(bench.background(), kBtn, 1);
  EXPECT_TRUE(bench.fading());
  QTRY_VERIFY_WITH_TIMEOUT(!bench.fading(), 2000);
  EXPECT_EQ(bench.background(), kBtnActive);
}

TEST(ButtonFade, AHiddenButtonReappearsInItsCurrentLookWithoutAFade) {
  ButtonBench bench(QStringLiteral("btn"));
  bench.button->hide();
  // Changed while hidden: the new look must be there at once on showing, with no fade from the old
  // one.
  setStyleClass(bench.button, QStringLiteral("btn btn--active"));
  bench.button->show();
  settleEvents();
  EXPECT_EQ(bench.background(), kBtnActive);
  EXPECT_FALSE(bench.fading());
}

TEST(ButtonFade, TheHeaderButtonsFadeToTheirHoverBackgroundOver150Ms) {
  WindowHarness h;
  h.showAt(1100, 720);
  // The cast gives null if the settings button is not a FadingButton; the assertion then stops
  // before it is used.
  auto* settings = qobject_cast<FadingButton*>(h.window.settingsButton());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->fade()->duration(), 150);
  // Grabs the whole window rather than the button, because the resting button is transparent and
  // the header behind it has to show. mapTo turns the button's point into window coordinates.
  const auto shownBackground = [&] {
    return h.window.grab().toImage().pixelColor(
        settings->mapTo(&h.window, QPoint(4, settings->height() / 2)));
  };
  EXPECT_EQ(shownBackground(), kHeader);

  QTest::mouseMove(&h.window, QPoint(1, 1));
  QTest::mouseMove(settings, settings->rect().center());
  settleEvents();
  // Half of 150 ms: midway from kHeader (22, 27, 34) to kBtn (31, 41, 55) is (26, 34, 44).
  settings->fade()->setCurrentTime(75);
  expectNear(shownBackground(), midway(kHeader, kBtn), 2);
  QTRY_VERIFY_WITH_TIMEOUT(settings->fade()->state() != QAbstractAnimation::Running, 2000);
  EXPECT_EQ(shownBackground(), kBtn);
}

TEST(ButtonFade, NothingAnimatesInAWindowAtRest) {
  WindowHarness h;
  h.showAt(1100, 720);
  // Lets real time pass, so that a fade of 100 or 150 ms begun by showing the window has ended.
  QTest::qWait(200);
  const auto buttons = h.window.findChildren<FadingButton*>();
  // Guards the loop below, which would pass without checking anything if no buttons were found.
  EXPECT_GE(buttons.size(), 3);
  for (const FadingButton* button : buttons) {
    EXPECT_NE(button->fade()->state(), QAbstractAnimation::Running) << button->text().toStdString();
  }
}

}  // namespace
}  // namespace larkline::testing
