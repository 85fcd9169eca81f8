/*
 * Paints the account block of a signed-in user and turns a click or a key press on it into a call
 * to onTap_. The constructor builds the avatar, two text lines and the pill with empty texts, then
 * calls setUser, which is also the way to show a changed user later, so both paths fill the same
 * widgets. Entering and leaving change nothing but hovered_, which paintEvent reads to choose the
 * fill.
 */
#include "app/account/ui/views/mine_account_header.h"

#include "app/account/ui/views/clamped_label.h"
#include "app/account/ui/views/user_avatar.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

namespace mine_header_detail {

// The small "编辑 ›" pill at the end of the header.
QWidget *editPill(QWidget *parent) {
  auto *pill = new QFrame(parent);
  pill->setObjectName(QStringLiteral("mineAccountHeaderEdit"));
  // Mouse events fall through to the header, so a click on the pill counts as a click on the
  // header and the pill needs no handler.
  pill->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *row = new QHBoxLayout(pill);
  row->setContentsMargins(10, 4, 6, 4);
  row->setSpacing(2);
  row->addWidget(makeThemedLabel(
      QStringLiteral("编辑"), appTheme().text.labelMedium.withWeight(600),
      [](const AppTheme &t) { return t.colors.primary; }, pill));
  row->addWidget(new AppIcon(AppIconRef::line("chevron-right"), 14, appTheme().kit.brand, pill));
  // The object name in the selector keeps the background and radius off the label and icon inside
  // the pill.
  pill->setStyleSheet(QStringLiteral("QFrame#mineAccountHeaderEdit{background:%1;border-radius:%2px;}")
                          .arg(cssColor(appTheme().pass.editPill))
                          .arg(ThemeMetrics::pillRadius));
  return pill;
}

}  // namespace mine_header_detail

// A missing level leaves the account line alone. Level 3 named " Silver " appends " · Lv3 Silver";
// a blank name is dropped together with its space, leaving " · Lv3".
QString MineAccountHeader::subtitle(const User *user, const std::optional<AccountLevel> &level) {
  QString text = accountLabel(user);
  if (level) {
    text += QStringLiteral(" · Lv") + QString::number(level->number);
    const QString name = level->name.trimmed();
    if (!name.isEmpty()) text += QLatin1Char(' ') + name;
  }
  return text;
}

MineAccountHeader::MineAccountHeader(const User &user, std::optional<AccountLevel> level, std::function<void()> onTap,
                                     QWidget *parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("mineAccountHeader"));
  setCursor(Qt::PointingHandCursor);
  // Without a focus policy the header could not be reached by Tab, and keyPressEvent would get no
  // keys.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  const TextTheme &text = appTheme().text;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(14);
  avatar_ =
      new UserAvatar(user.avatarUrl, accountDisplayName(&user), UserAvatar::Options{66, 2.5, std::nullopt, true}, this);
  row->addWidget(avatar_, 0, Qt::AlignVCenter);

  auto *column = new QVBoxLayout;
  column->setSpacing(4);
  name_ = new ClampedLabel(
      QString(), 2, text.titleMedium.withSize(20).withWeight(700), [](const AppTheme &t) { return t.colors.onSurface; },
      this);
  name_->setObjectName(QStringLiteral("mineAccountHeaderName"));
  subtitle_ = new ClampedLabel(
      QString(), 2, text.bodySmall.withSize(12.5), [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  subtitle_->setObjectName(QStringLiteral("mineAccountHeaderSubtitle"));
  // Equal stretches above and below keep the two lines centred against the avatar, even when one
  // of them wraps.
  column->addStretch(1);
  column->addWidget(name_);
  column->addWidget(subtitle_);
  column->addStretch(1);
  row->addLayout(column, 1);
  row->addWidget(mine_header_detail::editPill(this), 0, Qt::AlignVCenter);
  // Must come after the avatar and both labels exist, because setUser writes to all three.
  setUser(user, level);
}

// Name, avatar and accessible name change together, so a screen reader announces the name that is
// drawn. The tap handler stays as it was given to the constructor.
void MineAccountHeader::setUser(const User &user, std::optional<AccountLevel> level) {
  const QString name = accountDisplayName(&user);
  avatar_->setAvatarValue(user.avatarUrl);
  avatar_->setDisplayName(name);
  name_->setFullText(name);
  subtitle_->setFullText(subtitle(&user, level));
  setAccessibleName(name);
}

QString MineAccountHeader::displayName() const { return name_->fullText(); }

QString MineAccountHeader::subtitleText() const { return subtitle_->fullText(); }

void MineAccountHeader::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme &theme = themeOf(this);
  painter.setPen(Qt::NoPen);
  QColor fill = theme.kit.cardSurface;
  // The tint is mixed into the card colour, so the hovered card is still drawn in one pass with
  // one brush.
  if (hovered_) fill = blendOver(theme.colors.primary, 0.04, fill);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 20, 20);
}

void MineAccountHeader::mouseReleaseEvent(QMouseEvent *event) {
  // A release outside the header does nothing, so dragging off before letting go cancels the tap.
  // An empty onTap_ is allowed.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  QWidget::mouseReleaseEvent(event);
}

void MineAccountHeader::keyPressEvent(QKeyEvent *event) {
  // A handled key returns before the base class, which would ignore the event and pass it on to
  // the parent widget. Without a handler the key takes that route.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
    onTap_();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MineAccountHeader::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void MineAccountHeader::leaveEvent(QEvent *event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace ovra
