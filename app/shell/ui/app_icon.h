#pragma once

// Drawing icons: line icons tinted with one colour (source-in), brand icons in their own colours.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/shell/ui/app_icon_ref.h"

class QPainter;
class QSvgRenderer;

namespace ovra {

class AppTheme;

// Decoded pictures keyed by asset path, so a picture decoded at start-up is reused by the first view.
class IconPictureCache {
 public:
  static QSvgRenderer *vector(const QString &assetPath);  // nullptr when the file is missing or unreadable
  static QImage raster(const QString &assetPath);         // null image when missing
  // Decodes the given icons until the budget runs out; answers how many are now cached.
  static int precache(std::span<const AppIconRef> icons, int budgetMs);
  static bool isCached(const QString &assetPath);
  static void clear();
};

// Paints an icon centred in box, aspect kept. Line icons take colour; brand icons ignore it.
void paintAppIcon(QPainter &painter, const QRectF &box, const AppIconRef &icon, const QColor &color);
// The same into an image of size x size logical pixels at the given pixel ratio.
QImage renderAppIcon(const AppIconRef &icon, qreal size, const QColor &color, qreal devicePixelRatio = 1.0);

// The icon colour that a surrounding control hands to the line icons inside it.
void setAmbientIconColor(QWidget *widget, const QColor &color);
std::optional<QColor> ambientIconColor(const QWidget *widget);

// A view of exactly size x size. A line icon uses the given colour, else the ambient icon colour,
// else the theme's on surface colour.
class AppIcon : public QWidget {
  Q_OBJECT
 public:
  AppIcon(const AppIconRef &icon, qreal size, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);
  // An icon whose colour is a role of the theme it is drawn in, picked again whenever it paints.
  AppIcon(const AppIconRef &icon, qreal size, std::function<QColor(const AppTheme &)> pick, QWidget *parent = nullptr);

  const AppIconRef &icon() const { return icon_; }
  void setIcon(const AppIconRef &icon);
  void setColor(std::optional<QColor> color);
  qreal iconSize() const { return size_; }
  // The colour a line icon is drawn with in its current place.
  QColor resolvedColor() const;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  AppIconRef icon_;
  qreal size_;
  std::optional<QColor> color_;
  std::function<QColor(const AppTheme &)> pick_;
};

// A brand picture (or the raster logo for "app_logo") at size x size in its own colours.
class BrandIcon : public QWidget {
  Q_OBJECT
 public:
  BrandIcon(const AppIconRef &icon, qreal size, QWidget *parent = nullptr);
  const AppIconRef &icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  AppIconRef icon_;
  qreal size_;
};

}  // namespace ovra
