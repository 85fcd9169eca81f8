#pragma once

// Icon names and where their pictures live.

#include <QString>

#include <span>
#include <string_view>

namespace ovra {

// One icon of the app: its file stem and the set it comes from (brand pictures keep their own colours,
// line pictures take one colour).
struct AppIconRef {
  std::string_view name;
  bool brand = false;

  constexpr AppIconRef(std::string_view n, bool b = false) : name(n), brand(b) {}
  constexpr bool operator==(const AppIconRef &o) const { return name == o.name && brand == o.brand; }

  QString nameText() const { return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())); }
  static constexpr AppIconRef line(std::string_view n) { return AppIconRef(n, false); }
  static constexpr AppIconRef brandIcon(std::string_view n) { return AppIconRef(n, true); }
};

// The asset path of an icon, relative to the app's data folder:
// "app_logo" → the raster logo; brand → "assets/icons/brand/<name>.svg"; else "assets/icons/lucide/<name>.svg".
QString appIconAssetPath(const AppIconRef &icon);

// Every icon the app names (the one list the build checks and copies).
std::span<const AppIconRef> knownAppIcons();

// The app's data folder, which holds assets/. Found next to the app module; tests and tools may set it.
class AppAssets {
 public:
  static QString dataDir();
  static void setDataDir(const QString &dir);
  static QString absolutePath(const QString &assetPath);
};

}  // namespace ovra
