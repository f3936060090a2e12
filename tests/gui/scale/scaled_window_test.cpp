// The window at the scale this process was started with (QT_SCALE_FACTOR, which must be set
// before the application object exists, so CTest runs this program once per scale): nothing
// sticks out of its parent, no two neighbours in a layout overlap, and no button label that
// fits at 100 % is shortened. Screenshots of each state at each scale.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLayout>
#include <QScrollArea>

#include "ui/controls/transport_controls.h"
#include "ui/kit/eliding_button.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

QString scaleName() {
  const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
  return scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale);
}

std::string describe(const QWidget* widget) {
  const QString name =
      widget->objectName().isEmpty() ? widget->property("class").toString() : widget->objectName();
  return std::string(widget->metaObject()->className()) + " '" + name.toStdString() + "'";
}

// Content inside a scroll area's viewport may be larger than the viewport: that is scrolling.
bool scrolledContent(const QWidget* widget) {
  const QWidget* parent = widget->parentWidget();
  return parent != nullptr && qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
         static_cast<const QAbstractScrollArea*>(parent->parentWidget())->viewport() == parent;
}

// Returns how many visible widgets it looked at.
int expectLaidOutCleanly(QWidget* root) {
  int checked = 0;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->isWindow()) continue;
    ++checked;
    const QWidget* parent = widget->parentWidget();
    if (!scrolledContent(widget)) {
      EXPECT_TRUE(parent->rect().contains(widget->geometry()))
          << describe(widget) << " at " << widget->geometry().x() << "," << widget->geometry().y() << " "
          << widget->width() << "x" << widget->height() << " outside " << describe(parent) << " "
          << parent->width() << "x" << parent->height();
    }
    const QLayout* layout = widget->layout();
    if (layout == nullptr) continue;
    std::vector<QWidget*> items;
    for (int i = 0; i < layout->count(); ++i) {
      QWidget* item = layout->itemAt(i)->widget();
      if (item != nullptr && item->isVisible()) items.push_back(item);
    }
    for (std::size_t a = 0; a < items.size(); ++a) {
      for (std::size_t b = a + 1; b < items.size(); ++b) {
        EXPECT_FALSE(items[a]->geometry().intersects(items[b]->geometry()))
            << describe(items[a]) << " overlaps " << describe(items[b]) << " in " << describe(widget);
      }
    }
  }
  return checked;
}

void expectNothingShortened(QWidget* root) {
  for (ElidingButton* button : root->findChildren<ElidingButton*>()) {
    if (button->isVisible()) {
      EXPECT_EQ(button->shownText(), button->fullText()) << describe(button);
    }
  }
}

TEST(ScaledWindow, UsableAtThisScaleInBothLanguagesAndBothLayouts) {
  struct Case {
    Language language;
    int width;
    int height;
    const char* name;
  };
  const std::vector<Case> cases = {{Language::English, 1100, 720, "en"},
                                   {Language::Japanese, 1100, 720, "ja"},
                                   {Language::English, 700, 800, "en_narrow"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowHarness h;
    h.state().setLang(c.language);
    h.showAt(c.width, c.height);
    h.window.controls()->startButton()->click();  // every transport button on screen
    h.monitor.timers.runDue();
    settleEvents();
    ASSERT_TRUE(h.state().running.peek());
    EXPECT_GE(expectLaidOutCleanly(&h.window), 30);
    expectNothingShortened(&h.window);
    saveScreenshot(h.window, QStringLiteral("window_scale_%1_%2").arg(scaleName(), c.name));

    h.state().settingsOpen.set(true);
    settleEvents();
    EXPECT_GE(expectLaidOutCleanly(h.window.modal()), 40);
    expectNothingShortened(h.window.modal());
    saveScreenshot(h.window, QStringLiteral("window_scale_%1_%2_settings").arg(scaleName(), c.name));
  }
}

}  // namespace
}  // namespace larkline::testing
