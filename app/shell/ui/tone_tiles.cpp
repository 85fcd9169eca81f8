/*
 * Builds the square icon tiles and the title row that starts with one. Each tile fixes its size in
 * the constructor and draws its rounded background in paintEvent; one kind holds a child widget,
 * the other paints its icon itself. FileTypeTile only picks a tone, an icon and a size from the
 * media type and leaves the painting to IconToneTile.
 */
#include "app/shell/ui/tone_tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/magnet_glyph.h"

namespace ovra {

ToneIconTile::ToneIconTile(V3Tone::Value tone, QWidget *child, qreal side, QWidget *parent)
    : QWidget(parent), tone_(tone) {
  // Rounded up to whole pixels: a side of 33.2 gives a 34-pixel widget.
  const int s = int(std::ceil(side));
  setFixedSize(s, s);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child, 0, Qt::AlignCenter);
}

void ToneIconTile::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(V3Tone::background(tone_));
  p.drawRoundedRect(QRectF(rect()), 13, 13);
}

IconToneTile::IconToneTile(const AppIconRef &icon, IconTone::Value tone, qreal side, std::optional<qreal> iconSize,
                           QWidget *parent)
    : QWidget(parent), icon_(icon), tone_(tone), side_(side), iconSize_(iconSize) {
  const int s = int(std::ceil(side));
  setFixedSize(s, s);
}

IconToneTile::IconToneTile(std::optional<AppIconRef> icon, IconTone::Value tone, qreal side, qreal iconSize,
                           QWidget *parent)
    : QWidget(parent), icon_(icon), tone_(tone), side_(side), iconSize_(iconSize) {
  const int s = int(std::ceil(side));
  setFixedSize(s, s);
}

// Looked up on each call rather than stored, so a paint uses the theme in force for this widget at
// that moment.
ToneColors IconToneTile::colors() const { return IconTone::colors(themeOf(this), tone_); }

void IconToneTile::paintEvent(QPaintEvent *) {
  const ToneColors c = colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.background);
  const QRectF box(0, 0, side_, side_);
  p.drawRoundedRect(box, 0.3 * side_, 0.3 * side_);
  const qreal s = iconPixelSize();
  // Centred on side_, not on the rounded-up widget: side 34 with no icon size gives s = 18.02 and
  // a top-left corner at 7.99.
  const QRectF inner(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
  if (icon_) {
    paintAppIcon(p, inner, *icon_, c.foreground);
  } else {
    // The glyph painter is given a size but no position, so the origin moves to the icon's corner
    // first.
    p.translate(inner.topLeft());
    MagnetGlyphPainter(c.foreground).paint(p, inner.size());
  }
}

ToneTitleRow::ToneTitleRow(const AppIconRef &icon, IconTone::Value tone, const QString &title, QWidget *parent)
    : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new IconToneTile(icon, tone, 34, std::nullopt, this), 0, Qt::AlignVCenter);
  title_ = makeThemedLabel(
      title, theme.text.titleMedium, [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title_->setObjectName(QStringLiteral("tone_title_row_title"));
  row->addWidget(title_, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// locked matters only while the media type is unknown: a locked video still gets the play icon.
// Unknown and unlocked gives the magnet glyph.
FileTypeTile::Look FileTypeTile::lookFor(std::optional<MediaType> mediaType, bool locked) {
  if (!mediaType) {
    if (locked) return {IconTone::amber, AppIconRef::line("lock"), 0.46};
    return {IconTone::blue, std::nullopt, 0.5};
  }
  switch (*mediaType) {
    case MediaType::video:
      return {IconTone::blue, AppIconRef::line("play"), 0.56};
    case MediaType::audio:
      return {IconTone::purple, AppIconRef::line("music"), 0.48};
    case MediaType::image:
      return {IconTone::green, AppIconRef::line("image"), 0.48};
    case MediaType::subtitle:
      return {IconTone::teal, AppIconRef::line("captions"), 0.48};
    case MediaType::document:
      return {IconTone::slate, AppIconRef::line("file-text"), 0.48};
    case MediaType::archive:
      return {IconTone::amber, AppIconRef::line("folder-archive"), 0.48};
    case MediaType::other:
      break;
  }
  return {IconTone::slate, AppIconRef::line("file"), 0.48};
}

// The base is built before this class could store a Look, so lookFor runs once per argument; it
// depends only on its inputs, so the results agree. The optional icon selects the protected base
// constructor. A video tile of side 40 gets an icon of 22.4.
FileTypeTile::FileTypeTile(std::optional<MediaType> mediaType, bool locked, qreal side, QWidget *parent)
    : IconToneTile(lookFor(mediaType, locked).icon, lookFor(mediaType, locked).tone, side,
                   lookFor(mediaType, locked).factor * side, parent) {}

}  // namespace ovra
