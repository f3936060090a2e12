/*
 * Compares a rendered picture with a stored PNG by colour and reports in a gtest result where and
 * how far they differ. matchesGolden first brings the picture to a plain 32-bit format. In update
 * mode it then writes the golden and returns; otherwise it loads the golden, compares the sizes
 * and walks the pixels. A failed comparison leaves the actual picture in the build tree, and a
 * later match deletes it.
 */
#include "golden_image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace larkline::testing {

namespace {

QString goldenPath(const std::string& name) {
  return QStringLiteral(LARKLINE_SOURCE_DIR "/tests/gui/graph/golden/") + QString::fromStdString(name) +
         QStringLiteral(".png");
}

// Just the value "1" switches writing on; unset, empty or "true" leaves the comparison in force.
bool updating() {
  const char* value = std::getenv("LARKLINE_UPDATE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

QString actualPath(const std::string& name) {
  return QStringLiteral(LARKLINE_BINARY_DIR "/golden/") + QString::fromStdString(name) +
         QStringLiteral(".actual.png");
}

// Where the picture went, for the failure message; empty when it could not be written.
QString saveActual(const QImage& picture, const std::string& name) {
  QString path = actualPath(name);
  // The name may hold slashes, so the directory is taken from the full path; mkpath also succeeds
  // when it already exists.
  if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !picture.save(path, "PNG")) return {};
  return path;
}

}  // namespace

::testing::AssertionResult matchesGolden(const QImage& picture, const std::string& name) {
  // Alpha and the pixel ratio are no part of what is compared: only the colours seen.
  QImage actual = picture.convertToFormat(QImage::Format_RGB32);
  actual.setDevicePixelRatio(1);
  const QString golden = goldenPath(name);
  if (updating()) {
    if (!QDir().mkpath(QFileInfo(golden).absolutePath()) || !actual.save(golden, "PNG")) {
      return ::testing::AssertionFailure() << "could not write the golden " << golden.toStdString();
    }
    return ::testing::AssertionSuccess() << "golden written: " << golden.toStdString();
  }
  const QImage expected(golden);
  // A null image means the file is absent or cannot be decoded; either way there is nothing to
  // compare.
  if (expected.isNull()) {
    return ::testing::AssertionFailure()
           << "no golden at " << golden.toStdString() << "; picture at "
           << saveActual(actual, name).toStdString() << " (LARKLINE_UPDATE_GOLDEN=1 writes it)";
  }
  const QImage want = expected.convertToFormat(QImage::Format_RGB32);
  // The loop below indexes both pictures by the actual one's bounds, so unequal sizes must end
  // here.
  if (want.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << name << ": size " << actual.width() << "x" << actual.height() << ", golden " << want.width()
           << "x" << want.height() << "; picture at " << saveActual(actual, name).toStdString();
  }
  long differing = 0;
  int worst = 0;
  int firstX = -1;
  int firstY = -1;
  for (int y = 0; y < actual.height(); ++y) {
    const auto* got = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
    const auto* ref = reinterpret_cast<const QRgb*>(want.constScanLine(y));
    for (int x = 0; x < actual.width(); ++x) {
      // qRgb sets alpha to 255 on both sides, so the unused fourth byte of RGB32 cannot count as a
      // difference.
      if (qRgb(qRed(got[x]), qGreen(got[x]), qBlue(got[x])) ==
          qRgb(qRed(ref[x]), qGreen(ref[x]), qBlue(ref[x])))
        continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
      // The largest gap in a single channel, not a sum: (10, 20, 30) against (12, 20, 25) gives 5.
      worst = std::max({worst, std::abs(qRed(got[x]) - qRed(ref[x])),
                        std::abs(qGreen(got[x]) - qGreen(ref[x])), std::abs(qBlue(got[x]) - qBlue(ref[x]))});
    }
  }
  if (differing == 0) {
    QFile::remove(actualPath(name));  // a picture left by an earlier failure would mislead
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << name << ": " << differing << " pixels differ from the golden (first at " << firstX << ","
         << firstY << ", largest channel difference " << worst << "); picture at "
         << saveActual(actual, name).toStdString();
}

}  // namespace larkline::testing
