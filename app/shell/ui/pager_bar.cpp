/*
 * Lays out a centred row of two arrow buttons around a page label. Page and page count are
 * captured at construction, so showing another page takes a new bar; a tap merely reports the
 * wanted page through onMove.
 */
#include "app/shell/ui/pager_bar.h"

#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace ovra {

namespace {

QToolButton *pagerButton(const AppIconRef &icon, const QString &tip, bool enabled, std::function<void()> onTap,
                         QWidget *parent) {
  auto *button = new QToolButton(parent);
  // The icon is rendered to a pixmap once, with the application theme's colour at this moment; the
  // label beside it picks its colour again later.
  button->setIcon(QIcon(QPixmap::fromImage(renderAppIcon(icon, 20, appTheme().colors.onSurfaceVariant, 2.0))));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setEnabled(enabled);
  QObject::connect(button, &QToolButton::clicked, button, [onTap = std::move(onTap)] { onTap(); });
  return button;
}

}  // namespace

PagerBar::PagerBar(int page, int pageCount, std::function<void(int)> onMove, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pager_bar"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->addStretch(1);
  // The ends are closed by disabling buttons: page 1 of 3 leaves only "next" active, and 1 of 1
  // disables both. onMove is called unchecked, so it must not be empty.
  previous_ = pagerButton(
      AppIconRef::line("chevron-left"), QStringLiteral("上一页"), page >= 2, [onMove, page] { onMove(page - 1); },
      this);
  next_ = pagerButton(
      AppIconRef::line("chevron-right"), QStringLiteral("下一页"), page < pageCount,
      [onMove, page] { onMove(page + 1); }, this);
  label_ = makeThemedLabel(
      QStringLiteral("第 %1 / %2 页").arg(page).arg(pageCount), appTheme().text.bodyMedium,
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  row->addWidget(previous_);
  row->addWidget(label_);
  row->addWidget(next_);
  row->addStretch(1);
}

}  // namespace ovra
