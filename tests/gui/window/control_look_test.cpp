// What the pointer and the eye meet: the cursor over enabled and disabled controls, and the
// interface font.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <functional>

#include "ui/controls/transport_controls.h"
#include "ui/settings/settings_panel.h"
#include "window_harness.h"

namespace larkline::testing {
namespace {

TEST(ControlLook, DisabledControlsShowTheNotAllowedCursor) {
  WindowHarness h;
  h.showAt(1100, 720);
  TransportControls& c = *h.window.controls();
  EXPECT_EQ(c.startButton()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(h.window.settingsButton()->cursor().shape(), Qt::PointingHandCursor);
  // Start is disabled while the controller is busy opening the input.
  h.monitor.capture.openDelayMs = 500;
  c.startButton()->click();
  ASSERT_FALSE(c.startButton()->isEnabled());
  EXPECT_EQ(c.startButton()->cursor().shape(), Qt::ForbiddenCursor);
  saveScreenshot(h.window, "window_start_busy");
  h.monitor.clock.advance(0.5);
  h.monitor.timers.runDue();
  ASSERT_TRUE(c.stopButton()->isEnabled());
  EXPECT_EQ(c.stopButton()->cursor().shape(), Qt::PointingHandCursor);

  // The refresh button of the input-device row, dimmed while the system audio is the source.
  h.state().settingsOpen.set(true);
  settleEvents();
  SettingsPanel& panel = *h.window.settingsPanel();
  EXPECT_EQ(panel.refreshButton()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(panel.inputDeviceSelector()->cursor().shape(), Qt::ArrowCursor);
  h.state().inputSource.set(InputSource::System);
  ASSERT_FALSE(panel.refreshButton()->isEnabled());
  EXPECT_EQ(panel.refreshButton()->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(panel.inputDeviceSelector()->cursor().shape(), Qt::ForbiddenCursor);
  h.state().inputSource.set(InputSource::Mic);
  EXPECT_EQ(panel.refreshButton()->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(panel.inputDeviceSelector()->cursor().shape(), Qt::ArrowCursor);
}

TEST(ControlLook, TheInterfaceFontIsThePlatformsWithACjkFallback) {
  WindowHarness h;
  const QStringList families = h.window.font().families();
  ASSERT_GE(families.size(), 2);
  EXPECT_EQ(families.front(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  EXPECT_EQ(families.at(1), "Noto Sans CJK JP");
  EXPECT_EQ(h.window.font().pixelSize(), 15);
}

}  // namespace
}  // namespace larkline::testing
