/*
 * Turns an icon reference into a picture path and finds the data folder that path is relative to.
 * appIconAssetPath picks the brand or line subfolder, and absolutePath puts dataDir in front. A
 * folder given to setDataDir wins over the search, whose result is kept for the life of the
 * process.
 */
#include "app/shell/ui/app_icon_ref.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace ovra {

namespace icon_ref_detail {

// Each list entry expands to one array element with its trailing comma, so the macro must be
// defined before the include.
#define OVRA_APP_ICON(stem, isBrand) AppIconRef(stem, isBrand),
constexpr AppIconRef kKnownIcons[] = {
#include "app_icon_list.inc"
};
#undef OVRA_APP_ICON

QString &overrideDir() {
  static QString dir;
  return dir;
}

bool hasAssets(const QString &dir) {
  return !dir.isEmpty() && QFileInfo(dir + QStringLiteral("/assets/icons")).isDir();
}

// The folder of the shared object this code is linked into: the app module lives in data/.
QString moduleDir() {
#ifndef _WIN32
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void *>(&moduleDir), &info) && info.dli_fname)
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
  return {};
}

}  // namespace icon_ref_detail

QString appIconAssetPath(const AppIconRef &icon) {
  const QString name = icon.nameText();
  if (name == QLatin1String("app_logo")) return QStringLiteral("assets/icons/brand/app_logo.png");
  if (icon.brand) return QStringLiteral("assets/icons/brand/") + name + QStringLiteral(".svg");
  return QStringLiteral("assets/icons/lucide/") + name + QStringLiteral(".svg");
}

std::span<const AppIconRef> knownAppIcons() { return icon_ref_detail::kKnownIcons; }

QString AppAssets::dataDir() {
  using namespace icon_ref_detail;
  if (!overrideDir().isEmpty()) return overrideDir();
  // Runs once, on the first call without an override, so later changes to OVRA_BINARY_DIR or a
  // QCoreApplication created afterwards have no effect.
  static const QString found = [] {
    const QString mod = moduleDir();
    if (hasAssets(mod)) return mod;
    const QByteArray bin = qgetenv("OVRA_BINARY_DIR");
    if (!bin.isEmpty()) {
      const QString dir = QString::fromLocal8Bit(bin) + QStringLiteral("/bin/data");
      if (hasAssets(dir)) return dir;
    }
    if (QCoreApplication::instance()) {
      const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
      if (hasAssets(dir)) return dir;
    }
    // Reached when no candidate holds assets/icons: the module folder is returned unchecked, and
    // on Windows it is empty.
    return mod;
  }();
  return found;
}

void AppAssets::setDataDir(const QString &dir) { icon_ref_detail::overrideDir() = QDir::cleanPath(dir); }

QString AppAssets::absolutePath(const QString &assetPath) { return dataDir() + QLatin1Char('/') + assetPath; }

}  // namespace ovra
