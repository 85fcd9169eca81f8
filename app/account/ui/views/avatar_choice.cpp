/*
 * Draws selectable avatar tiles and arranges widgets in wrapping rows. A tile's checked flag
 * decides its look at rest, while setSelected() also sets the label's weight and runs an animation
 * whose value paintEvent() uses as the opacity of ring and badge. WrapRow measures and places with
 * the same routine, so the height it reports for a width matches the positions it sets on resize.
 */
#include "app/account/ui/views/avatar_choice.h"

#include "app/account/ui/views/user_avatar.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ovra {

namespace avatar_choice_detail {

constexpr int kAvatarSize = 48;
constexpr int kRingGap = 4;
constexpr int kTileWidth = 68;

}  // namespace avatar_choice_detail

AvatarChoiceTile::AvatarChoiceTile(const QString &value, const QString &label, const QString &displayName,
                                   QWidget *parent)
    : QAbstractButton(parent), value_(value) {
  namespace d = avatar_choice_detail;
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("选择") + label + QStringLiteral("头像"));
  auto *column = new QVBoxLayout(this);
  // The ring is drawn 3 px outside the avatar with a 2 px pen, so it reaches 4 px out. This top
  // margin is exactly that; a smaller one would clip the ring.
  column->setContentsMargins(0, d::kRingGap, 0, 0);
  column->setSpacing(d::kRingGap + 4);
  avatar_ = new UserAvatar(value, displayName, UserAvatar::Options{d::kAvatarSize, 0, std::nullopt, false}, this);
  // The avatar and the label let mouse events through, so a press on either reaches the button.
  avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  label_ = makeThemedLabel(
      label, appTheme().text.labelMedium, [](const AppTheme &t) { return t.colors.onSurface; }, this);
  label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label_->setWordWrap(true);
  // Room for two lines of text plus 2 px.
  label_->setMaximumHeight(static_cast<int>(QFontMetricsF(label_->font()).lineSpacing() * 2 + 2));
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(label_);
  setFixedWidth(d::kTileWidth);

  ring_ = new QVariantAnimation(this);
  ring_->setDuration(160);
  ring_->setStartValue(0.0);
  // setSelected() compares its target with the end value, so this has to match the unchecked state
  // a new tile starts in.
  ring_->setEndValue(0.0);
  connect(ring_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void AvatarChoiceTile::setDisplayName(const QString &displayName) { avatar_->setDisplayName(displayName); }

void AvatarChoiceTile::setSelected(bool selected) {
  if (isChecked() != selected) setChecked(selected);
  QFont font = label_->font();
  font.setWeight(selected ? QFont::Bold : QFont::Normal);
  label_->setFont(font);
  const qreal target = selected ? 1.0 : 0.0;
  // The end value remembers the last requested target. The checked flag cannot serve for this,
  // because a click toggles it before setSelected() is called.
  if (ring_->endValue().toReal() == target) return;
  // A change in mid-transition goes on from the current opacity: deselecting at 0.4 fades from 0.4
  // to 0 instead of jumping to 1 first. The state must be read before stop() ends the run.
  const qreal from = ring_->state() == QAbstractAnimation::Running ? ring_->currentValue().toReal() : 1.0 - target;
  ring_->stop();
  if (!isVisible()) {
    // Not shown yet: it appears in its state, without a transition.
    ring_->setStartValue(target);
    ring_->setEndValue(target);
    update();
    return;
  }
  ring_->setStartValue(from);
  ring_->setEndValue(target);
  ring_->start();
}

QSize AvatarChoiceTile::sizeHint() const {
  return QSize(avatar_choice_detail::kTileWidth, layout()->sizeHint().height());
}

void AvatarChoiceTile::paintEvent(QPaintEvent *) {
  namespace d = avatar_choice_detail;
  // At rest the checked flag counts, not the animation's last value.
  const qreal shown =
      ring_->state() == QAbstractAnimation::Running ? ring_->currentValue().toReal() : (isChecked() ? 1.0 : 0.0);
  if (shown <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme &theme = themeOf(this);
  const QRectF avatar = QRectF(avatar_->geometry());
  QColor ring = theme.colors.primary;
  ring.setAlphaF(shown);
  painter.setPen(QPen(ring, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(avatar.adjusted(-3, -3, 3, 3));
  // The check badge at the lower right of the avatar.
  const QRectF badge(avatar.right() - 14, avatar.bottom() - 14, 18, 18);
  painter.setPen(QPen(theme.colors.surface, 2));
  painter.setBrush(ring);
  painter.drawEllipse(badge);
  paintAppIcon(painter, badge.adjusted(4, 4, -4, -4), AppIconRef::line("check"),
               withOpacity(theme.colors.onPrimary, shown));
}

WrapRow::WrapRow(int spacing, int runSpacing, QWidget *parent)
    : QWidget(parent), spacing_(spacing), runSpacing_(runSpacing) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void WrapRow::addItem(QWidget *item) {
  item->setParent(this);
  items_.push_back(item);
  // A child added to a parent that is already visible stays hidden until it is shown.
  item->show();
  updateGeometry();
}

// With spacing 10 and width 150, items 68 wide go to x 0 and 78; a third would start at 156 and
// end at 224, so it opens a new line below the tallest item of the first.
int WrapRow::arrange(int width, bool place) const {
  int x = 0;
  int y = 0;
  int line = 0;
  for (QWidget *item : items_) {
    const QSize size = item->sizeHint();
    // The first item of a line never wraps, so one wider than the row does not leave an empty line
    // above it.
    if (x > 0 && x + size.width() > width) {
      x = 0;
      y += line + runSpacing_;
      line = 0;
    }
    if (place) item->setGeometry(x, y, size.width(), size.height());
    x += size.width() + spacing_;
    line = std::max(line, size.height());
  }
  return y + line;
}

int WrapRow::heightForWidth(int width) const { return arrange(width, false); }

QSize WrapRow::sizeHint() const {
  int width = 0;
  for (QWidget *item : items_) width += item->sizeHint().width() + spacing_;
  // The loop adds one spacing too many, which is taken off here: three items of 68 with spacing 10
  // sum to 234 and need 224. The lower bound of 0 covers a row without items.
  return QSize(std::max(0, width - spacing_), arrange(std::max(0, width - spacing_), false));
}

QSize WrapRow::minimumSizeHint() const {
  int widest = 0;
  for (QWidget *item : items_) widest = std::max(widest, item->sizeHint().width());
  return QSize(widest, heightForWidth(widest));
}

void WrapRow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width(), true);
}

}  // namespace ovra
