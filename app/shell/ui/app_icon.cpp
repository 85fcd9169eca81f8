/*
 * Draws icons from asset files and keeps the decoded pictures in a process-wide cache. A paint
 * turns the icon into an asset path, fetches or loads the picture and fits it into the box; raster
 * and brand pictures then go straight to the painter, while other vectors are tinted on a separate
 * layer first. The views hold an icon, a size and, for line icons, a colour rule that is settled
 * at paint time. The cache has no lock, so its use has to stay on one thread.
 */
#include "app/shell/ui/app_icon.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

#include "app/shell/ui/theme.h"

namespace ovra {

namespace app_icon_detail {

constexpr const char *kAmbientColorProperty = "ovraIconColor";

struct Cache {
  QHash<QString, std::shared_ptr<QSvgRenderer>> vectors;
  QHash<QString, QImage> rasters;
};

Cache &cache() {
  static Cache c;
  return c;
}

bool isRaster(const QString &path) { return path.endsWith(QLatin1String(".png")); }

std::shared_ptr<QSvgRenderer> load(const QString &assetPath) {
  QFile file(AppAssets::absolutePath(assetPath));
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QByteArray data = file.readAll();
  // The line set strokes with "currentColor"; give it a solid colour so the tint below has coverage to keep.
  data.replace("currentColor", "#000000");
  auto renderer = std::make_shared<QSvgRenderer>(data);
  // A file that opens but does not parse is answered like a missing one, so callers need to test
  // for null alone.
  if (!renderer->isValid()) return nullptr;
  renderer->setAspectRatioMode(Qt::KeepAspectRatio);
  return renderer;
}

QRectF fitted(const QRectF &box, QSizeF natural) {
  // A picture without a natural size has no ratio to keep and fills the box. Otherwise a 48 x 24
  // picture in a 20 x 20 box becomes 20 x 10, placed 5 below the top.
  if (natural.isEmpty()) return box;
  natural.scale(box.size(), Qt::KeepAspectRatio);
  return QRectF(box.center().x() - natural.width() / 2, box.center().y() - natural.height() / 2, natural.width(),
                natural.height());
}

}  // namespace app_icon_detail

// The cache owns the renderer: later insertions leave the pointer valid, but clear() destroys it,
// so fetch it for each use.
QSvgRenderer *IconPictureCache::vector(const QString &assetPath) {
  auto &c = app_icon_detail::cache();
  auto it = c.vectors.find(assetPath);
  if (it == c.vectors.end()) {
    auto r = app_icon_detail::load(assetPath);
    if (!r) return nullptr;  // not cached: a file that appears later is still found
    it = c.vectors.insert(assetPath, r);
  }
  return it->get();
}

QImage IconPictureCache::raster(const QString &assetPath) {
  auto &c = app_icon_detail::cache();
  auto it = c.rasters.find(assetPath);
  if (it == c.rasters.end()) {
    QImage img(AppAssets::absolutePath(assetPath));
    if (img.isNull()) return {};
    it = c.rasters.insert(assetPath, img);
  }
  // QImage shares its pixels, so this copy is cheap and stays usable after clear().
  return *it;
}

int IconPictureCache::precache(std::span<const AppIconRef> icons, int budgetMs) {
  QElapsedTimer timer;
  timer.start();
  int done = 0;
  for (const auto &icon : icons) {
    // Checked between icons, so one slow picture can overrun the budget, and a budget of 0 loads
    // nothing. Icons that were cached earlier count as done too.
    if (timer.elapsed() >= budgetMs) break;
    const QString path = appIconAssetPath(icon);
    const bool ok = app_icon_detail::isRaster(path) ? !raster(path).isNull() : vector(path) != nullptr;
    if (ok) ++done;
  }
  return done;
}

bool IconPictureCache::isCached(const QString &assetPath) {
  const auto &c = app_icon_detail::cache();
  return c.vectors.contains(assetPath) || c.rasters.contains(assetPath);
}

void IconPictureCache::clear() {
  auto &c = app_icon_detail::cache();
  c.vectors.clear();
  c.rasters.clear();
}

void paintAppIcon(QPainter &painter, const QRectF &box, const AppIconRef &icon, const QColor &color) {
  const QString path = appIconAssetPath(icon);
  if (app_icon_detail::isRaster(path)) {
    const QImage img = IconPictureCache::raster(path);
    if (img.isNull()) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(app_icon_detail::fitted(box, img.size()), img);
    painter.restore();
    return;
  }
  QSvgRenderer *svg = IconPictureCache::vector(path);
  if (!svg) return;
  const QRectF target = app_icon_detail::fitted(box, svg->viewBoxF().size());
  if (icon.brand) {
    svg->render(&painter, target);
    return;
  }
  // Tint in source-in mode: draw the picture alone, then let the colour replace it where it has coverage.
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Device pixels, rounded up, keep the tinted icon sharp: 19 at ratio 1.5 is 28.5, hence 29. The
  // minimum of 1 matters for an empty box, since a painter cannot open a null image.
  const QSize px(std::max(1, int(std::ceil(target.width() * dpr))), std::max(1, int(std::ceil(target.height() * dpr))));
  QImage layer(px, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(layer.rect(), color);
  }
  // The layer was painted in raw pixels, so the ratio comes afterwards; set earlier, it would have
  // made the painter scale the picture past the layer's edge.
  layer.setDevicePixelRatio(dpr);
  painter.drawImage(target.topLeft(), layer);
}

QImage renderAppIcon(const AppIconRef &icon, qreal size, const QColor &color, qreal devicePixelRatio) {
  const int px = std::max(1, int(std::ceil(size * devicePixelRatio)));
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  // Here the ratio goes in before painting, so the box below can use logical units: size 24 at 1.5
  // is a 36 pixel image that a box of 24 fills. An icon that cannot be loaded leaves it
  // transparent.
  img.setDevicePixelRatio(devicePixelRatio);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  paintAppIcon(p, QRectF(0, 0, size, size), icon, color);
  return img;
}

void setAmbientIconColor(QWidget *widget, const QColor &color) {
  widget->setProperty(app_icon_detail::kAmbientColorProperty, color);
  // Setting the property does not repaint the icons, so those at any depth below are asked to.
  for (auto *child : widget->findChildren<AppIcon *>()) child->update();
}

std::optional<QColor> ambientIconColor(const QWidget *widget) {
  // The nearest widget with the property wins, starting at the given one, so an inner control can
  // override an outer one.
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(app_icon_detail::kAmbientColorProperty);
    if (v.isValid()) return v.value<QColor>();
  }
  return std::nullopt;
}

AppIcon::AppIcon(const AppIconRef &icon, qreal size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), icon_(icon), size_(size), color_(std::move(color)) {
  // Rounded up to whole pixels: size 19.5 gives a side of 20, and the paint centres the icon with
  // 0.25 spare on each side.
  const int side = int(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
}

AppIcon::AppIcon(const AppIconRef &icon, qreal size, std::function<QColor(const AppTheme &)> pick, QWidget *parent)
    : AppIcon(icon, size, std::nullopt, parent) {
  // The delegated constructor leaves color_ empty, as it must be here: resolvedColor() would
  // prefer a fixed colour to the picker.
  pick_ = std::move(pick);
}

void AppIcon::setIcon(const AppIconRef &icon) {
  icon_ = icon;
  update();
}

void AppIcon::setColor(std::optional<QColor> color) {
  color_ = std::move(color);
  // With the picker dropped too, passing nullopt falls back to the ambient colour and not to the
  // earlier theme role.
  pick_ = nullptr;
  update();
}

QColor AppIcon::resolvedColor() const {
  if (color_) return *color_;
  if (pick_) return pick_(themeOf(this));
  if (auto ambient = ambientIconColor(parentWidget())) return *ambient;
  return themeOf(this).colors.onSurface;
}

void AppIcon::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box((width() - size_) / 2, (height() - size_) / 2, size_, size_);
  paintAppIcon(p, box, icon_, resolvedColor());
}

BrandIcon::BrandIcon(const AppIconRef &icon, qreal size, QWidget *parent) : QWidget(parent), icon_(icon), size_(size) {
  const int side = int(std::ceil(size));
  setFixedSize(side, side);
}

void BrandIcon::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The brand set keeps its own colours; the flag makes even a line stem draw from the brand folder.
  AppIconRef ref(icon_.name, true);
  // The colour can be left invalid because raster and brand pictures return before it is used.
  paintAppIcon(p, QRectF((width() - size_) / 2, (height() - size_) / 2, size_, size_), ref, QColor());
}

}  // namespace ovra
