/*
 * Turns an avatar value and a display name into a round picture, falling back from preset to
 * loaded image to the name's initial or a user icon. Both setters go through follow(), which
 * derives the image address, asks the shared loader for it and schedules a repaint; the loader's
 * finished signal repaints again when the picture arrives. Painting renders a square picture off
 * screen and then masks it to a circle. picture() and renderPicture() must test the choices in the
 * same order, or the reported kind would differ from the drawn one.
 */
#include "app/account/ui/views/user_avatar.h"

#include "app/account/ui/views/account_texts.h"
#include "app/account/ui/views/avatar_image_loader.h"
#include "app/account/ui/views/avatar_preset.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"
#include "app/shell/ui/tones.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ovra {

namespace user_avatar_detail {

// The gradient runs from corner to corner, so its pure end colours lie in the parts of the square
// that the round mask cuts away.
void fillGradient(QPainter &painter, const QRectF &square, const QColor &start, const QColor &end) {
  QLinearGradient gradient(square.topLeft(), square.bottomRight());
  gradient.setColorAt(0, start);
  gradient.setColorAt(1, end);
  painter.fillRect(square, gradient);
}

}  // namespace user_avatar_detail

UserAvatar::UserAvatar(const std::optional<QString> &avatarValue, const std::optional<QString> &displayName,
                       Options options, QWidget *parent)
    : QWidget(parent), avatarValue_(avatarValue), displayName_(displayName), options_(options) {
  setObjectName(QStringLiteral("user_avatar"));
  // Rounded up so that a fractional size is not clipped: 40.5 gives a widget of 41 by 41.
  const int side = static_cast<int>(std::ceil(options_.size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  if (options_.glow) applyShadow(this, BoxShadow{withOpacity(appTheme().kit.brand, 0.32), QPointF(0, 7), 18});
  // The loader is shared, so its signal also arrives for addresses of other avatars. Comparing
  // with the current imageUrl_ skips those, and also a picture that arrives after this avatar has
  // changed its value.
  connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this, [this](const QString &url) {
    if (imageUrl_ && *imageUrl_ == url) update();
  });
  follow();
}

void UserAvatar::setAvatarValue(const std::optional<QString> &avatarValue) {
  avatarValue_ = avatarValue;
  follow();
}

void UserAvatar::setDisplayName(const std::optional<QString> &displayName) {
  displayName_ = displayName;
  follow();
}

void UserAvatar::follow() {
  // A preset takes precedence, so no image is requested for it and imageUrl_ becomes empty. The
  // remaining code relies on this: a set imageUrl_ means the value was not a preset.
  imageUrl_ = AvatarPreset::parse(avatarValue_) ? std::nullopt : avatarImageUrl(avatarValue_);
  if (imageUrl_) AvatarImageLoader::instance().request(*imageUrl_);
  updateAccessibleName();
  update();
}

void UserAvatar::updateAccessibleName() {
  // A missing name and one made only of blanks are treated alike and get the generic label.
  const QString name = displayName_.value_or(QString()).trimmed();
  setAccessibleName(name.isEmpty() ? QStringLiteral("用户头像") : name + QStringLiteral("的头像"));
}

// While the loader has no usable image for the address, the result is initial, matching the
// fallback that renderPicture() draws in the meantime.
UserAvatar::Picture UserAvatar::picture() const {
  if (AvatarPreset::parse(avatarValue_)) return Picture::preset;
  if (imageUrl_ && !AvatarImageLoader::instance().image(*imageUrl_).isNull()) return Picture::image;
  return Picture::initial;
}

QString UserAvatar::initialText() const { return firstGrapheme(displayName_.value_or(QString()).trimmed()); }

QSize UserAvatar::sizeHint() const { return size(); }

QImage UserAvatar::renderPicture(int side, qreal devicePixelRatio) const {
  // The buffer is sized in device pixels while painting stays in logical units: side 48 at ratio 2
  // gives 96 by 96 pixels, still addressed as 0 to 48.
  QImage image(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(devicePixelRatio);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  const QRectF square(0, 0, side, side);
  const qreal shorter = side;
  if (const auto preset = AvatarPreset::parse(avatarValue_)) {
    user_avatar_detail::fillGradient(painter, square, preset->gradientStart(), preset->gradientEnd());
    // The icon takes 60% of the side up to a cap reached at side 70: side 48 gives 28.8, side 100
    // gives 42 instead of 60.
    const qreal icon = std::min<qreal>(42, shorter * 0.6);
    paintAppIcon(painter, QRectF((side - icon) / 2, (side - icon) / 2, icon, icon),
                 AppIconRef::line(preset->iconStem()), withOpacity(appTheme().kit.onBrand, 0.96));
    return image;
  }
  if (imageUrl_) {
    const QImage loaded = AvatarImageLoader::instance().image(*imageUrl_);
    if (!loaded.isNull()) {
      // Fills the square and crops the overflow, centred.
      const QSizeF scaled = QSizeF(loaded.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
      // A 200 by 100 image in a square of 48 is scaled to 96 by 48 and drawn from x = -24, so 24
      // units fall off at the left and at the right.
      painter.drawImage(
          QRectF((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled.width(), scaled.height()), loaded);
      return image;
    }
  }
  painter.fillRect(square, brandGradient(square));
  const QString letter = initialText();
  if (letter.isEmpty()) {
    const qreal icon = shorter * 0.44;
    paintAppIcon(painter, QRectF((side - icon) / 2, (side - icon) / 2, icon, icon), AppIconRef::line("user"),
                 appTheme().kit.onBrand);
    return image;
  }
  QFont font(QString::fromLatin1(kAppFontFamily));
  // Side 48 gives 18.72, rounded to 19. The lower bound matters for tiny sides, where rounding
  // would reach 0 and QFont requires a pixel size above zero.
  font.setPixelSize(std::max(1, static_cast<int>(std::round(shorter * 0.39))));
  font.setWeight(QFont::Bold);
  painter.setFont(font);
  painter.setPen(appTheme().kit.onBrand);
  painter.drawText(square, Qt::AlignCenter, letter);
  return image;
}

void UserAvatar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  const qreal size = options_.size;
  const QRectF circle(0, 0, size, size);
  const AppTheme &theme = themeOf(this);
  painter.setPen(Qt::NoPen);
  painter.setBrush(options_.background.value_or(theme.colors.surfaceContainer));
  painter.drawEllipse(circle);

  const qreal inner = size - 2 * options_.padding;
  // Padding that uses up the size leaves just the background disc, for example size 48 with
  // padding 24.
  if (inner <= 0) return;
  const qreal dpr = devicePixelRatioF();
  // The buffers need whole units and are rounded up, while the mask below uses the exact inner
  // diameter, so a fractional size keeps its true circle.
  const int side = static_cast<int>(std::ceil(inner));
  const QImage picture = renderPicture(side, dpr);
  // An anti-aliased round mask: the circle is drawn first, the picture only where it is (source-in).
  QImage masked(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
  masked.setDevicePixelRatio(dpr);
  masked.fill(Qt::transparent);
  {
    // The enclosing scope ends this painter before the masked image is drawn onto the widget.
    QPainter mask(&masked);
    mask.setRenderHint(QPainter::Antialiasing);
    mask.setPen(Qt::NoPen);
    // Only the opacity of this colour counts, because the source-in step replaces the colour
    // itself and keeps the soft alpha at the rim.
    mask.setBrush(Qt::black);
    mask.drawEllipse(QRectF(0, 0, inner, inner));
    mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
    mask.drawImage(QPointF(0, 0), picture);
  }
  painter.drawImage(QPointF(options_.padding, options_.padding), masked);
}

}  // namespace ovra
