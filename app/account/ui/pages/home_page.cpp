/*
 * Lays out the first tab as one scrollable column that fills the window: hero on top, rights card
 * and link panel at the bottom. The public constructor and preview() differ just in the parts they
 * pass to the private one, which builds everything. From then on the viewport's resize events
 * drive fitTo, which sets the two gaps and the column's minimum height.
 */
#include "app/account/ui/pages/home_page.h"

#include "app/account/ui/views/home_hero.h"
#include "app/account/ui/views/rights_card.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/kit.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

HomePage::HomePage(ServiceContainer &container, QWidget *parent)
    : HomePage(
          new RightsCard(container), featureHooks().homeLinkPanel(container),
          [scope = QPointer<ServiceContainer>(&container)] {
            if (scope) scope->read(appRouterProvider)->go(QStringLiteral("/mine"));
          },
          parent) {}

// Uses a detached card and an empty action for the mine button, so no container is needed.
HomePage *HomePage::preview(const RightsCardLook &look, QWidget *linkPanel) {
  RightsCard *card = RightsCard::detached();
  card->show(look);
  return new HomePage(card, linkPanel, {}, nullptr);
}

HomePage::HomePage(QWidget *rightsCard, QWidget *linkPanel, std::function<void()> openMine, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("home_page"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *bar = new AppBar(QString(), this);
  bar->setObjectName(QStringLiteral("home_app_bar"));
  bar->setLeading(HomeShellScope::menuButtonOf(this));
  auto *mine = new AppBarIconButton(AppIconRef::line("user"), QStringLiteral("我的"), std::move(openMine));
  mine->setObjectName(QStringLiteral("home_mine_button"));
  bar->addAction(new AppBarActionSlot(mine));
  outer->addWidget(bar);

  content_ = new QWidget;
  auto *column = new QVBoxLayout(content_);
  // At least 12 below for the bottom edge.
  column->setContentsMargins(16, 0, 16, 12);
  column->setSpacing(0);
  topGap_ = new QWidget(content_);
  column->addWidget(topGap_);
  column->addWidget(new HomeHero(content_));
  column->addStretch(1);
  column->addSpacing(24);
  column->addWidget(rightsCard);
  middleGap_ = new QWidget(content_);
  column->addWidget(middleGap_);
  // The link panel is optional; without it the middle gap is the last item of the column.
  if (linkPanel) column->addWidget(linkPanel);
  scroll_ = makePlainScrollArea(content_, this);
  scroll_->viewport()->installEventFilter(this);
  outer->addWidget(scroll_, 1);
  // Height 0 stands for "not yet known" and gives the roomy gaps until the first resize event.
  fitTo(0);
}

// Watches the viewport, not the page, because the app bar takes part of the page's height. The
// event is passed on, not consumed.
bool HomePage::eventFilter(QObject *watched, QEvent *event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) fitTo(scroll_->viewport()->height());
  return QWidget::eventFilter(watched, event);
}

void HomePage::fitTo(int availableHeight) {
  // A height of 459 is compact with gaps of 28 and 10; 460 gives 68 and 14.
  compact_ = availableHeight > 0 && availableHeight < kCompactHeight;
  topGap_->setFixedHeight(compact_ ? 28 : 68);
  middleGap_->setFixedHeight(compact_ ? 10 : 14);
  // The content fills the room, so the hero stays at the top and the card and panel at the bottom.
  content_->setMinimumHeight(availableHeight);
}

}  // namespace ovra
