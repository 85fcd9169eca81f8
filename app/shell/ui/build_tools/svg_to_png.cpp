// Build step: renders one of our SVG pictures to a PNG of the given pixel size (square), so the raster
// logo and launch images are drawn from the same source as the vector brand set.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: svg_to_png <in.svg> <out.png> <pixels>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  const int px = QString::fromLatin1(argv[3]).toInt();
  if (!svg.isValid() || px <= 0) {
    std::fprintf(stderr, "svg_to_png: cannot render %s\n", argv[1]);
    return 1;
  }
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, px, px));
  }
  // Written whole or not at all: a half-written PNG would survive as a valid-looking output.
  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || !img.save(&out, "PNG") || !out.commit()) {
    std::fprintf(stderr, "svg_to_png: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
