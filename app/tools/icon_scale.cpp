// Build-time tool: writes the icon at the hicolor theme's sizes, scaled from
// the one 1024 px original in the source tree.
//
//   usage: icon_scale SOURCE.png OUTPUT_DIR NAME.png SIZE...
//   writes OUTPUT_DIR/<size>x<size>/apps/NAME.png for every SIZE
#include <QDir>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SOURCE.png OUTPUT_DIR NAME.png SIZE...\n", argv[0]);
    return 2;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  if (source.isNull()) {
    std::fprintf(stderr, "icon_scale: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString outputDir = QString::fromLocal8Bit(argv[2]);
  const QString name = QString::fromLocal8Bit(argv[3]);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0 || size > source.width() || size > source.height()) {
      std::fprintf(stderr, "icon_scale: bad size %s\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outputDir).arg(size);
    // Smooth scaling averages the source pixels (a plain one drops most of
    // them and the small sizes alias); premultiplied, so that transparent
    // pixels lend no colour to the edges.
    const QImage scaled = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    if (!QDir().mkpath(dir) || !scaled.save(dir + QLatin1Char('/') + name, "PNG")) {
      std::fprintf(stderr, "icon_scale: cannot write %s/%s\n", qPrintable(dir), qPrintable(name));
      return 1;
    }
  }
  return 0;
}
