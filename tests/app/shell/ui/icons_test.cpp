// Icon names, where their pictures live, and how line and brand pictures are coloured.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QSet>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/theme.h"

namespace ovra {
namespace {

// Every solid pixel has the colour (anti-aliased edges are left out).
bool onlyColours(const QImage &img, const QColor &colour) {
  // This format stores the plain colour beside the alpha, so a pixel can be compared directly with
  // the target. An image without solid pixels passes, which is why the callers for line icons also
  // check coverage.
  const QImage rgb = img.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QColor px = rgb.pixelColor(x, y);
      if (px.alpha() < 200) continue;  // edge pixels carry rounding from premultiplication
      // A difference of up to 2 per channel is accepted as rounding.
      if (std::abs(px.red() - colour.red()) > 2 || std::abs(px.green() - colour.green()) > 2 ||
          std::abs(px.blue() - colour.blue()) > 2)
        return false;
    }
  return true;
}

// Measures the shape regardless of colour, counting pixels with an alpha above 40 so that faint
// edges do not matter.
int coveredPixels(const QImage &img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).alpha() > 40;
  return n;
}

// The logo maps to its PNG whatever the flag says. Other names pick their folder by the flag, and
// leaving the flag out selects the line set.
TEST(AppIconRefs, PathRule) {
  struct Case {
    AppIconRef icon;
    const char *path;
  } cases[] = {
      {AppIconRef("app_logo", true), "assets/icons/brand/app_logo.png"},
      {AppIconRef("app_logo", false), "assets/icons/brand/app_logo.png"},  // the first rule wins
      {AppIconRef("zap", true), "assets/icons/brand/zap.svg"},
      {AppIconRef("zap", false), "assets/icons/lucide/zap.svg"},
      {AppIconRef("circle-alert"), "assets/icons/lucide/circle-alert.svg"},
      {AppIconRef("cloud-drive", true), "assets/icons/brand/cloud-drive.svg"},
  };
  for (const auto &k : cases) EXPECT_EQ(appIconAssetPath(k.icon), QString::fromLatin1(k.path)) << k.path;
}

TEST(AppIconRefs, EqualityNeedsNameAndSet) {
  constexpr AppIconRef brandZap("zap", true);
  constexpr AppIconRef lineZap("zap", false);
  // Checked at compile time, so the constructor, brandIcon and the comparison must all stay
  // constexpr.
  static_assert(!(brandZap == lineZap));
  static_assert(brandZap == AppIconRef::brandIcon("zap"));
  EXPECT_FALSE(AppIconRef("gift", true) == AppIconRef("gem", true));
  EXPECT_NE(appIconAssetPath(brandZap), appIconAssetPath(lineZap));
}

TEST(AppIconRefs, EveryNamedIconShipsWithTheBuild) {
  const auto icons = knownAppIcons();
  int brand = 0;
  for (const auto &icon : icons) {
    // The flag adds 1 for a brand icon and 0 for a line icon.
    brand += icon.brand;
    const QString file = AppAssets::absolutePath(appIconAssetPath(icon));
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    // Existing on disk is not enough; the file must also load as a vector picture.
    EXPECT_NE(IconPictureCache::vector(appIconAssetPath(icon)), nullptr) << file.toStdString();
  }
  // Pins the size of the brand set, so adding or removing a named brand icon means changing this
  // number.
  EXPECT_EQ(brand, 8);
  for (const char *stem : {"menu", "ellipsis-vertical", "circle-alert", "lock", "play", "music", "image", "captions",
                           "file-text", "folder-archive", "file", "inbox"}) {
    EXPECT_NE(std::find(icons.begin(), icons.end(), AppIconRef(stem, false)), icons.end()) << stem;
  }
  // The logo is a PNG, so it is checked through the raster lookup instead.
  EXPECT_FALSE(IconPictureCache::raster(appIconAssetPath(AppIconRef("app_logo", true))).isNull());
}

TEST(AppIconDrawing, LineIconsTakeOneColourAndKeepTheirShape) {
  const QImage red = renderAppIcon(AppIconRef::line("circle-alert"), 48, QColor("#D92D20"));
  const QImage blue = renderAppIcon(AppIconRef::line("circle-alert"), 48, QColor("#4D6BFE"));
  EXPECT_TRUE(onlyColours(red, QColor("#D92D20")));
  EXPECT_TRUE(onlyColours(blue, QColor("#4D6BFE")));
  // Guards the colour checks above, which an empty picture would pass.
  EXPECT_GT(coveredPixels(red), 100);
  EXPECT_EQ(coveredPixels(red), coveredPixels(blue));  // the colour replaces, the coverage stays
  EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);
}

TEST(AppIconDrawing, BrandIconsIgnoreTheColourAndDifferFromLineStems) {
  const QImage a = renderAppIcon(AppIconRef::brandIcon("zap"), 48, Qt::red);
  const QImage b = renderAppIcon(AppIconRef::brandIcon("zap"), 48, Qt::green);
  // A brand picture keeps its own colours, so red and green requests give identical images and
  // neither is plain red.
  EXPECT_EQ(a, b);
  EXPECT_FALSE(onlyColours(a, Qt::red));
  EXPECT_NE(a, renderAppIcon(AppIconRef::line("zap"), 48, Qt::red));
  const QImage logo = renderAppIcon(AppIconRef::brandIcon("app_logo"), 34, Qt::red);
  // More than half of the 34 by 34 box, that is over 578 pixels, must be covered.
  EXPECT_GT(coveredPixels(logo), 34 * 34 / 2);  // the raster logo, scaled into the box
}

TEST(AppIconDrawing, ColourComesFromArgumentThenAmbientThenTheme) {
  QWidget button;
  auto *layout = new QHBoxLayout(&button);
  auto *plain = new AppIcon(AppIconRef::line("bell"), 20);
  auto *given = new AppIcon(AppIconRef::line("bell"), 20, QColor("#0E9F6E"));
  // Adding to the layout makes the button the parent, which both owns the icons and lets them find
  // its ambient colour.
  layout->addWidget(plain);
  layout->addWidget(given);
  EXPECT_EQ(plain->resolvedColor(), lightTheme().colors.onSurface);
  // Set after the icons were added, so the colour must be resolved on request and not fixed at
  // construction.
  setAmbientIconColor(&button, QColor("#D92D20"));
  EXPECT_EQ(plain->resolvedColor(), QColor("#D92D20"));
  EXPECT_EQ(given->resolvedColor(), QColor("#0E9F6E"));
  EXPECT_EQ(plain->size(), QSize(20, 20));
}

TEST(AppIconDrawing, PrecacheReusesPicturesByPath) {
  // The cache is static and shared with other tests, so it is emptied to get a known start.
  IconPictureCache::clear();
  const AppIconRef icons[] = {AppIconRef::line("house"), AppIconRef::brandIcon("gift"),
                              AppIconRef::brandIcon("app_logo"), AppIconRef::line("no-such-icon")};
  // Three of the four are counted: the missing file is skipped and does not stop the rest.
  EXPECT_EQ(IconPictureCache::precache(icons, 400), 3);
  EXPECT_TRUE(IconPictureCache::isCached(QStringLiteral("assets/icons/lucide/house.svg")));
  EXPECT_FALSE(IconPictureCache::isCached(QStringLiteral("assets/icons/lucide/no-such-icon.svg")));
  // The same pointer on a second request proves the picture was reused, not parsed again.
  auto *first = IconPictureCache::vector(QStringLiteral("assets/icons/lucide/house.svg"));
  EXPECT_EQ(first, IconPictureCache::vector(QStringLiteral("assets/icons/lucide/house.svg")));
  EXPECT_EQ(IconPictureCache::precache(icons, 0), 0);  // no budget, nothing decoded
}

}  // namespace
}  // namespace ovra
