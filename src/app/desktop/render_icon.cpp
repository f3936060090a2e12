// Build tool: renders the application icon's SVG into square PNGs, one per size, so the
// executable and the installed icon theme carry pixel renditions drawn from one source.
//
//   render_icon com.larkline.app.svg OUT_DIR 16 24 32   → OUT_DIR/16.png, 24.png, 32.png
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <iostream>

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::cerr << "usage: render_icon SVG OUT_DIR SIZE...\n";
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::cerr << "render_icon: cannot read " << argv[1] << "\n";
    return 1;
  }
  const QString folder = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size <= 0) {
      std::cerr << "render_icon: bad size " << argv[i] << "\n";
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      renderer.render(&painter, QRectF(0, 0, size, size));
    }
    const QString path = folder + QStringLiteral("/%1.png").arg(size);
    if (!image.save(path, "PNG")) {
      std::cerr << "render_icon: cannot write " << path.toStdString() << "\n";
      return 1;
    }
  }
  return 0;
}
