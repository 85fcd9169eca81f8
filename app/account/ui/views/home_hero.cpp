/*
 * Stacks the app icon, a title and a subtitle in a centred column, with text colours given as
 * functions of the theme.
 */
#include "app/account/ui/views/home_hero.h"

#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

HomeHero::HomeHero(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("HomeHero"));
  const TextTheme &text = appTheme().text;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(new BrandIcon(AppIconRef::brandIcon("app_logo"), 72, this), 0, Qt::AlignHCenter);
  // Comes on top of the layout's spacing, so the gap below the icon is wider than the one between
  // the two texts.
  column->addSpacing(4);
  QLabel *title = makeThemedLabel(
      QStringLiteral("粘贴链接，一键解析"), text.titleMedium.withSize(24).withWeight(700),
      [](const AppTheme &t) { return t.colors.onSurface; }, this);
  title->setAlignment(Qt::AlignHCenter);
  // Wrapping lets the title break in a narrow window instead of forcing a minimum width.
  title->setWordWrap(true);
  column->addWidget(title);
  QLabel *subtitle = makeThemedLabel(
      QStringLiteral("解析后可保存至云盘，需要时再下载"), text.bodyMedium,
      [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, this);
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setWordWrap(true);
  column->addWidget(subtitle);
}

}  // namespace ovra
