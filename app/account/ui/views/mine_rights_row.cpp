/*
 * Shows the rights state as one clickable row whose pill changes text, size and colour. The
 * constructor lays out the children, makes them ignore the mouse and connects the click, then
 * calls show, which can be called again for every later state. show takes the text and the gold
 * flag from mineRightsLook and fits the text to the pill, while paintEvent adds just the hover and
 * press tint.
 */
#include "app/account/ui/views/mine_rights_row.h"

#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace ovra {

namespace mine_rights_row_detail {

// Includes the 10 px margin on both sides, so the text itself gets 168 - 20 = 148 px.
constexpr int kPillMaxWidth = 168;

}  // namespace mine_rights_row_detail

MineRightsRow::MineRightsRow(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement,
                             std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent) {
  setObjectName(QStringLiteral("mine_rights_row"));
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(59);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const TextTheme &text = appTheme().text;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(0);
  icon_ = new AppIcon(AppIconRef::line("gem"), 23, std::nullopt, this);
  auto *iconBox = new QWidget(this);
  // The box is slightly wider than the 23 px icon, which is centred in it, so the title's start
  // depends on the box and not on the icon.
  iconBox->setFixedWidth(25);
  auto *iconRow = new QHBoxLayout(iconBox);
  iconRow->setContentsMargins(0, 0, 0, 0);
  icon_->setParent(iconBox);
  iconRow->addWidget(icon_, 0, Qt::AlignCenter);
  row->addWidget(iconBox);
  row->addSpacing(14);
  QLabel *title = makeThemedLabel(
      QStringLiteral("会员与容量"), text.bodyMedium.withSize(14.5).withWeight(500),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  row->addWidget(title, 1);
  row->addSpacing(8);
  pill_ = new QLabel(this);
  pill_->setObjectName(QStringLiteral("mine_rights_pill"));
  pill_->setTextFormat(Qt::PlainText);
  pill_->setMaximumWidth(mine_rights_row_detail::kPillMaxWidth);
  pill_->setContentsMargins(10, 0, 10, 0);
  pill_->setFixedHeight(24);
  pill_->setAlignment(Qt::AlignCenter);
  row->addWidget(pill_, 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(new AppIcon(
      AppIconRef::line("chevron-right"), 18, [](const AppTheme &t) { return t.colors.outline; }, this));
  // Lets the button itself receive hover and clicks wherever the pointer is. It covers the
  // children that exist now, so a child added later has to be created above this loop or set the
  // attribute itself.
  for (QWidget *child : findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
  show(value, statement);
}

void MineRightsRow::show(const std::optional<Entitlements> &value, const std::optional<HeldStatement> &statement) {
  namespace d = mine_rights_row_detail;
  look_ = mineRightsLook(value, statement);
  const AppTheme &theme = themeOf(this);
  const QColor textColor = look_.gold ? theme.reward.gold : theme.colors.onSurfaceVariant;
  const QColor fill = look_.gold ? theme.reward.goldFill : theme.colors.surfaceContainerHigh;
  // Set in both cases, because the same icon may still be gold from an earlier state.
  icon_->setColor(look_.gold ? std::optional<QColor>(theme.reward.gold) : std::nullopt);
  // Scaled down until the text fits the pill's largest width.
  const int room = d::kPillMaxWidth - 20;
  qreal size = 12;
  TextStyle style = theme.text.labelSmall.withSize(size).withWeight(600);
  // The size goes from 12 down to 8 in steps of 0.5, so the loop ends after at most eight steps. A
  // text that is still too wide at 8 is cut with an ellipsis below.
  while (size > 8 && textWidth(look_.text, style) > room) {
    size -= 0.5;
    style = style.withSize(size);
  }
  styleLabel(pill_, style, textColor);
  pill_->setText(QFontMetricsF(style.font()).elidedText(look_.text, Qt::ElideRight, room));
  // The tooltip and the accessible name carry the full text, which the pill may show shortened.
  pill_->setToolTip(look_.text);
  pill_->setStyleSheet(QStringLiteral("QLabel#mine_rights_pill{background:%1;border-radius:%2px;}")
                           .arg(fill.name())
                           .arg(ThemeMetrics::pillRadius));
  setAccessibleName(QStringLiteral("会员与容量 ") + look_.text);
}

void MineRightsRow::paintEvent(QPaintEvent *) {
  // At rest nothing is painted and the parent's surface shows through. A press tints twice as
  // strongly as a hover.
  if (!underMouse() && !isDown()) return;
  QPainter painter(this);
  painter.fillRect(rect(), withOpacity(themeOf(this).colors.onSurface, isDown() ? 0.08 : 0.04));
}

}  // namespace ovra
