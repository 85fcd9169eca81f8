// ovra-gallery <out-dir> [name-filter]: renders each registered sheet at the wide and the narrow window
// width and writes <name>_wide.png and <name>_narrow.png.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <memory>

#include "app/shell/ui/app_style.h"
#include "tools/gallery/gallery_registry.h"

namespace {

constexpr int kHeight = 820;
struct Width {
  const char *suffix;
  int pixels;
} constexpr kWidths[] = {{"wide", 1360}, {"narrow", 760}};

}  // namespace

int main(int argc, char **argv) {
  // The platform is chosen when QApplication is constructed, so the variable has to be set first.
  // A value that is already set wins, which allows drawing with a real platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ovra-gallery <out-dir> [name-filter]\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  const QString filter = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "ovra-gallery: cannot create %s\n", argv[1]);
    return 1;
  }
  ovra::applyTheme(app);

  int written = 0;
  for (const auto &page : ovra::gallery::registeredPages()) {
    // Matches any part of the name, case-sensitively: "login" picks account_login and also
    // account_login_busy.
    if (!filter.isEmpty() && !page.name.contains(filter)) continue;
    for (const auto &width : kWidths) {
      // Built anew for each width, so no state carries over from the wide picture to the narrow
      // one. The pointer deletes the view at the end of the pass.
      std::unique_ptr<QWidget> view(page.build());
      // Set before show(), so the view is laid out and polished as if visible without a window
      // appearing.
      view->setAttribute(Qt::WA_DontShowOnScreen);
      view->resize(width.pixels, kHeight);
      view->show();
      // Let layouts settle and animations draw their first frame.
      for (int i = 0; i < 3; ++i) QApplication::processEvents();
      const QString file =
          QDir(outDir).filePath(page.name + QLatin1Char('_') + QLatin1String(width.suffix) + QStringLiteral(".png"));
      if (!view->grab().save(file)) {
        std::fprintf(stderr, "ovra-gallery: cannot write %s\n", qPrintable(file));
        return 1;
      }
      std::printf("%s\n", qPrintable(file));
      ++written;
    }
  }
  // A filter that matches no sheet counts as a failure, so a mistyped name doesn't pass unnoticed.
  return written > 0 ? 0 : 1;
}
