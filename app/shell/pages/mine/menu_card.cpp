/*
 * Draws the rounded cards of a menu and the tappable rows, dividers and status marks inside them.
 * A card takes ownership of ready-made rows and stacks them; a row reaches back to its parent card
 * when it paints, so that its highlight follows the card's corners. Rows are usually created
 * without a parent, so the colours picked in their constructor are provisional and are set again
 * when the row is shown. Card, divider and unread dot look up their theme on each paint instead.
 */
#include "app/shell/pages/mine/menu_card.h"

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ovra {

namespace {
constexpr qreal kMenuCardRadius = 16;
}

MenuRow::MenuRow(const AppIconRef &icon, const QString &title, std::function<void()> onTap, QWidget *trailing,
                 QWidget *parent)
    : QAbstractButton(parent) {
  setText(title);
  setFixedHeight(59);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const AppTheme &theme = themeOf(parent);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(16, 0, 16, 0);
  row_->setSpacing(0);
  auto *iconBox = new QWidget(this);
  iconBox->setFixedWidth(25);
  auto *iconRow = new QHBoxLayout(iconBox);
  iconRow->setContentsMargins(0, 0, 0, 0);
  iconRow->addWidget(new AppIcon(icon, 23, std::nullopt, iconBox), 0, Qt::AlignCenter);
  row_->addWidget(iconBox);
  row_->addSpacing(14);
  title_ = makePlainLabel(title, theme.text.bodyMedium.withSize(14.5).withWeight(500), theme.colors.onSurface, this);
  title_->setObjectName(QStringLiteral("menu_row_title"));
  // A minimum width of 1 lets the layout squeeze a long title instead of pushing the trailing view
  // and the chevron out of the row.
  title_->setMinimumWidth(1);
  row_->addWidget(title_, 1);
  // The trailing view sits 8 after the title; the chevron 8 after whatever comes before it.
  trailingBox_ = new QWidget(this);
  auto *trailingRow = new QHBoxLayout(trailingBox_);
  trailingRow->setContentsMargins(8, 0, 0, 0);
  row_->addWidget(trailingBox_);
  row_->addSpacing(8);
  chevron_ = new AppIcon(AppIconRef::line("chevron-right"), 18, theme.colors.outline, this);
  row_->addWidget(chevron_);
  // Makes the row itself the target of the pointer, whichever child lies under it. The search is
  // recursive, so the icon inside its box is included; a trailing view arrives later and gets the
  // same attribute in setTrailing().
  for (QWidget *child : findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (onTap) connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  // Must come after trailingBox_ and its layout exist. With nullptr it hides the box, whose left
  // margin of 8 then no longer counts, and the chevron stays 8 after the title.
  setTrailing(trailing);
}

// Takes ownership of the new view and disposes of the old one. The argument must not be the view
// already in place, because that one is queued for deletion here.
void MenuRow::setTrailing(QWidget *trailing) {
  if (trailing_) {
    trailingBox_->layout()->removeWidget(trailing_);
    trailing_->hide();
    trailing_->setParent(nullptr);  // gone from the row at once, deleted once the event loop turns
    trailing_->deleteLater();
  }
  trailing_ = trailing;
  trailingBox_->setVisible(trailing_ != nullptr);
  if (!trailing_) return;
  trailing_->setParent(trailingBox_);
  trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
  static_cast<QHBoxLayout *>(trailingBox_->layout())->addWidget(trailing_, 0, Qt::AlignVCenter);
  // Giving a widget a new parent hides it, so it has to be shown again explicitly.
  trailing_->show();
}

void MenuRow::showEvent(QShowEvent *event) {
  QAbstractButton::showEvent(event);
  // Rows are built before they are placed; the theme is the one of the place they are shown in.
  const AppTheme &theme = themeOf(this);
  styleLabel(title_, theme.text.bodyMedium.withSize(14.5).withWeight(500), theme.colors.onSurface);
  chevron_->setColor(theme.colors.outline);
}

void MenuRow::paintEvent(QPaintEvent *) {
  // A row at rest paints nothing and lets the card's surface show through.
  if (!underMouse() && !isDown()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The first and the last row of a card keep the card's round corners.
  if (QWidget *card = qobject_cast<MenuCard *>(parentWidget())) {
    QPainterPath shape;
    // Moves the card's outline into the row's own coordinates. A second row sits at y = 60 (a row
    // of 59 and a divider of 1), so the outline starts at -60 and its top corners don't touch that
    // row.
    shape.addRoundedRect(QRectF(card->rect()).translated(-pos()), kMenuCardRadius, kMenuCardRadius);
    p.setClipPath(shape);
  }
  p.fillRect(rect(), withOpacity(themeOf(this).colors.onSurface, isDown() ? 0.08 : 0.04));
}

MenuCard::MenuCard(std::initializer_list<QWidget *> rows, QWidget *parent) : QWidget(parent) {
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bool first = true;
  for (QWidget *row : rows) {
    // A null row is skipped before the divider is considered, so optional rows can be passed
    // unchecked: {null, A, B} gives A, divider, B, with no line at the top.
    if (!row) continue;
    if (!first) column->addWidget(new MenuDivider(this));
    first = false;
    row->setParent(this);
    column->addWidget(row);
  }
}

void MenuCard::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(themeOf(this).colors.surface);
  p.drawRoundedRect(QRectF(rect()), kMenuCardRadius, kMenuCardRadius);
}

MenuDivider::MenuDivider(QWidget *parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuDivider::paintEvent(QPaintEvent *) {
  // Leaves 58 free on the left and 16 on the right: in a card 360 wide the line is 286 long, from
  // 58 to 344.
  QPainter(this).fillRect(QRect(58, 0, width() - 58 - 16, 1), themeOf(this).colors.outlineVariant);
}

FeedbackUnreadDot::FeedbackUnreadDot(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("feedbackUnreadDot"));
  setFixedSize(8, 8);
}

void FeedbackUnreadDot::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(themeOf(this).shell.badgeDot);
  p.drawEllipse(rect());
}

namespace menu_card_detail {

class Dot : public QWidget {
 public:
  Dot(QColor color, QWidget *parent) : QWidget(parent), color_(color) { setFixedSize(5, 5); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(rect());
  }

 private:
  QColor color_;
};

}  // namespace menu_card_detail

StatusDotLabel::StatusDotLabel(const QString &label, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("status_dot_label"));
  const AppTheme &theme = themeOf(parent);
  // The colour depends on an exact match of the text, so any other wording gets the outline
  // colour. It is chosen once, here, and shared by the dot and the label.
  const QColor color = label == QStringLiteral("已是最新") ? theme.shell.statusGood : theme.colors.outline;
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(new menu_card_detail::Dot(color, this), 0, Qt::AlignVCenter);
  label_ = makePlainLabel(label, theme.text.bodySmall.withSize(10.5).withWeight(600), color, this);
  row->addWidget(label_);
}

QString StatusDotLabel::text() const { return label_->text(); }

}  // namespace ovra
