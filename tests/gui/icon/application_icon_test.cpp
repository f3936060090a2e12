// The application icon embedded in the executable: each rendition at its own size, all six
// in the window icon, and the drawing itself present in each.
#include "app/desktop/application_icon.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace larkline {
namespace {

QImage renditionAt(int size) {
  return QImage(applicationIconPath(size)).convertToFormat(QImage::Format_ARGB32);
}

// Pixels close to the voice line's blue (#60a5fa), allowing for antialiased edges.
int bluePixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255 && std::abs(c.red() - 0x60) < 24 && std::abs(c.green() - 0xa5) < 24 &&
          std::abs(c.blue() - 0xfa) < 24) {
        ++count;
      }
    }
  }
  return count;
}

TEST(ApplicationIcon, EachRenditionIsEmbeddedAtItsOwnSize) {
  for (const int size : kApplicationIconSizes) {
    SCOPED_TRACE(size);
    const QImage image = renditionAt(size);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(size, size));
    // A rounded square: the corners stay transparent, the middle is opaque.
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(size - 1, size - 1).alpha(), 0);
    EXPECT_EQ(image.pixelColor(size / 4, size / 4).alpha(), 255);
    // The voice line is drawn, in proportion to the size.
    EXPECT_GE(bluePixels(image), size * size / 100) << "the voice line is missing";
  }
}

TEST(ApplicationIcon, TheWindowIconHoldsAllSixSizes) {
  const QIcon icon = applicationIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  EXPECT_EQ(sizes.size(), static_cast<qsizetype>(kApplicationIconSizes.size()));
  for (const int size : kApplicationIconSizes) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(sizes.contains(QSize(size, size)));
    // Each size is served by its own rendition, not by scaling another.
    const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(shown, renditionAt(size));
  }
}

TEST(ApplicationIcon, TheBackgroundIsTheThemesDarkPanel) {
  const QImage image = renditionAt(256);
  // Inside the panel, away from lanes and line: between #111827 at the top and #0d1117 below.
  const QColor top = image.pixelColor(128, 40);
  EXPECT_LE(top.red(), 0x11);
  EXPECT_LE(top.green(), 0x18);
  EXPECT_LE(top.blue(), 0x27);
  EXPECT_GE(top.blue(), 0x17);
}

}  // namespace
}  // namespace larkline

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
