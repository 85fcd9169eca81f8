#pragma once

#include <QWidget>

#include <optional>

#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/tones.h"

class QLabel;

namespace ovra {

// A square tile, corner radius 13, in a V3 tone's background with one child centred.
class ToneIconTile : public QWidget {
  Q_OBJECT
 public:
  ToneIconTile(V3Tone::Value tone, QWidget *child, qreal side, QWidget *parent = nullptr);
  V3Tone::Value tone() const { return tone_; }

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  V3Tone::Value tone_;
};

// A square tile (radius 0.3 x side) in an icon tone, holding an icon or the magnet glyph.
class IconToneTile : public QWidget {
  Q_OBJECT
 public:
  IconToneTile(const AppIconRef &icon, IconTone::Value tone, qreal side, std::optional<qreal> iconSize = std::nullopt,
               QWidget *parent = nullptr);

  IconTone::Value tone() const { return tone_; }
  const std::optional<AppIconRef> &icon() const { return icon_; }
  qreal side() const { return side_; }
  // The drawn icon size: the given one, else 0.53 x side.
  qreal iconPixelSize() const { return iconSize_.value_or(0.53 * side_); }
  ToneColors colors() const;

 protected:
  IconToneTile(std::optional<AppIconRef> icon, IconTone::Value tone, qreal side, qreal iconSize, QWidget *parent);
  void paintEvent(QPaintEvent *) override;

 private:
  std::optional<AppIconRef> icon_;  // none: the magnet glyph
  IconTone::Value tone_;
  qreal side_;
  std::optional<qreal> iconSize_;
};

// A row as wide as its parent: an icon tile of side 34, then the title (title medium).
class ToneTitleRow : public QWidget {
  Q_OBJECT
 public:
  ToneTitleRow(const AppIconRef &icon, IconTone::Value tone, const QString &title, QWidget *parent = nullptr);
  QLabel *titleLabel() const { return title_; }

 private:
  QLabel *title_;
};

// The tile of a file or resource, by media type. The media kinds are declared in the same order as the
// resource records' own, so those convert by value.
class FileTypeTile : public IconToneTile {
  Q_OBJECT
 public:
  enum class MediaType { video, audio, image, subtitle, document, archive, other };

  struct Look {
    IconTone::Value tone;
    std::optional<AppIconRef> icon;  // none: the magnet glyph
    qreal factor;                    // icon (or glyph) side as a fraction of the tile side
  };
  static Look lookFor(std::optional<MediaType> mediaType, bool locked);

  FileTypeTile(std::optional<MediaType> mediaType, bool locked, qreal side, QWidget *parent = nullptr);
};

}  // namespace ovra
