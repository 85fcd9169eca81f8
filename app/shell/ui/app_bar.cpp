/*
 * Builds a fixed-height bar from three slots in one row and paints its own background and bottom
 * border. The leading and action slots are boxes of their own, so controls can be swapped or added
 * later without touching the title between them. Each box carries an icon colour that plain icons
 * look up through their parents when they paint, so icons added after construction pick it up too.
 */
#include "app/shell/ui/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

namespace ovra {

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent) {
  const AppTheme &theme = themeOf(parent);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row_ = new QHBoxLayout(this);
  // The bottom margin of 1 keeps the children off the border line, leaving them 55 of the 56
  // pixels.
  row_->setContentsMargins(8, 0, 8, 1);
  row_->setSpacing(4);

  leadingBox_ = new QWidget(this);
  auto *leadingRow = new QHBoxLayout(leadingBox_);
  leadingRow->setContentsMargins(0, 0, 0, 0);
  leadingBox_->setVisible(false);
  setAmbientIconColor(leadingBox_, theme.colors.onSurface);
  row_->addWidget(leadingBox_);

  title_ = makeThemedLabel(
      title, theme.text.titleMedium.withWeight(600), [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title_->setObjectName(QStringLiteral("app_bar_title"));
  title_->setContentsMargins(8, 0, 0, 0);
  row_->addWidget(title_, 1, Qt::AlignLeft | Qt::AlignVCenter);

  actionsBox_ = new QWidget(this);
  auto *actionsRow = new QHBoxLayout(actionsBox_);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  actionsRow->setSpacing(0);
  setAmbientIconColor(actionsBox_, theme.colors.onSurfaceVariant);
  row_->addWidget(actionsBox_);
}

void AppBar::setLeading(QWidget *leading) {
  auto *layout = leadingBox_->layout();
  // takeAt() only detaches the old control from the layout, so the widget has to be deleted
  // separately. deleteLater() waits for the event loop, which lets a control's own click handler
  // replace it.
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (leading) layout->addWidget(leading);
  leadingBox_->setVisible(leading != nullptr);
}

void AppBar::addAction(QWidget *action) { actionsBox_->layout()->addWidget(action); }

void AppBar::setTitle(const QString &title) { title_->setText(title); }

void AppBar::paintEvent(QPaintEvent *) {
  const AppTheme &theme = themeOf(this);
  QPainter p(this);
  p.fillRect(rect(), theme.pageBackground);
  p.fillRect(QRect(0, height() - 1, width(), 1), theme.colors.outlineVariant);
}

Divider::Divider(QWidget *parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *) {
  QPainter p(this);
  // Antialiasing lets a thickness of 0.75 show as a lighter line, three quarters of a pixel
  // covered at pixel ratio 1.
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, width(), ThemeMetrics::dividerThickness), themeOf(this).divider);
}

}  // namespace ovra
