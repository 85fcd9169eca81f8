/*
 * Shows the announcements feed as tappable cards on top of the shared list page. The page gives
 * its base the feed provider, a view spec with texts and callbacks, and the steps that bring data
 * up to date. Each card is built from one item and reports a tap through a callback, which leads
 * back to the page's open. Whatever changes the feed also invalidates the unread count and the
 * message centre feed, since the same messages stand behind all three.
 */
#include "app/messages/ui/announcements_page.h"

#include "app/messages/domain/message_providers.h"
#include "app/messages/ui/message_body.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/kit_support.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ovra {

namespace {

// "置顶" on the primary container colour with a pin.
QWidget *pinnedPill(const AppTheme &theme) {
  auto *pill = new QWidget;
  pill->setObjectName(QStringLiteral("announcement_pinned"));
  // A plain QWidget paints no background of its own; with this on, Qt fills it from the palette's
  // Window colour set below.
  pill->setAutoFillBackground(true);
  QPalette palette = pill->palette();
  palette.setColor(QPalette::Window, theme.colors.primaryContainer);
  pill->setPalette(palette);
  auto *row = new QHBoxLayout(pill);
  row->setContentsMargins(6, 1, 8, 1);
  row->setSpacing(2);
  row->addWidget(new AppIcon(AppIconRef::line("pin"), 12, theme.colors.onPrimaryContainer));
  row->addWidget(makePlainLabel(QStringLiteral("置顶"), theme.text.labelSmall, theme.colors.onPrimaryContainer));
  return pill;
}

}  // namespace

AnnouncementCard::AnnouncementCard(const MessageItem &item, const Clock &clock, std::function<void()> onTap,
                                   QWidget *parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("announcement_card_") + item.id);
  setCursor(Qt::PointingHandCursor);
  // The theme comes from the parent, so the caller should pass a widget that already sits in the
  // themed tree.
  const AppTheme &theme = themeOf(parent);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(8);

  auto *top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(new AppIcon(AppIconRef::line("megaphone"), 18, theme.colors.primary));
  QLabel *title = elidedServiceLabel(
      item.title, theme.text.titleMedium.withWeight(item.read ? 500 : 600).withColor(theme.colors.onSurface), 1);
  title->setObjectName(QStringLiteral("announcement_title"));
  // The stretch gives the title all spare width, which keeps the pill and the dot at the right
  // edge.
  top->addWidget(title, 1);
  if (item.pinned) top->addWidget(pinnedPill(theme));
  if (!item.read) top->addWidget(makeUnreadDot(theme.colors.primary), 0, Qt::AlignVCenter);
  layout->addLayout(top);

  // The preview shows no bold runs, so the markers are dropped: "**A** b" becomes "A b".
  QLabel *preview = elidedServiceLabel(stripBoldMarkers(item.body),
                                       theme.text.bodyMedium.withColor(theme.colors.onSurfaceVariant), 3);
  preview->setObjectName(QStringLiteral("announcement_preview"));
  layout->addWidget(preview);

  auto *footer = new QHBoxLayout;
  footer->addWidget(
      makePlainLabel(messageAge(item.publishedAt, clock), theme.text.bodySmall, theme.colors.onSurfaceVariant));
  footer->addStretch(1);
  footer->addWidget(makePlainLabel(QStringLiteral("查看详情"), theme.text.labelMedium, theme.colors.primary));
  footer->addWidget(new AppIcon(AppIconRef::line("chevron-right"), 16, theme.colors.primary));
  layout->addLayout(footer);
}

void AnnouncementCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintBoxDecoration(painter, QRectF(rect()), appCardDecoration(themeOf(this)));
}

void AnnouncementCard::mouseReleaseEvent(QMouseEvent *event) {
  // Acts on release, and only inside the card, so a press can be called off by dragging out before
  // letting go. An empty callback makes the card inert.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

AnnouncementsPage::AnnouncementsPage(ServiceContainer &container, AppRouter &router, QWidget *parent)
    : MessageListPage(container, router, QStringLiteral("公告"), announcementsFeedProvider, parent) {
  setObjectName(QStringLiteral("announcements_page"));
  appBar()->setLeading(HomeShellScope::menuButtonOf(this));
  // The button's callback holds a guarded pointer, so a click after the router is gone does
  // nothing.
  QPointer<AppRouter> routes(&router);
  auto *centre = new AppBarIconButton(AppIconRef::line("bell"), QStringLiteral("消息中心"), [routes] {
    if (routes) routes->pushPage(QStringLiteral("/messages"));
  });
  centre->setObjectName(QStringLiteral("announcements_message_centre_button"));
  appBar()->addAction(centre->inSlot());
  // Called from this constructor and not from the base's, because virtual calls reach this class's
  // overrides only once the base part is built. It stays last so that the bar is complete by then.
  start();
}

QWidget *AnnouncementsPage::unknownUserView() { return new LoadingView(QStringLiteral("正在读取登录状态…")); }

// The callbacks in the spec are run later by the view, so they hold the page through a guarded
// pointer and do nothing once it is gone.
MessageFeedViewSpec AnnouncementsPage::viewSpec() {
  QPointer<AnnouncementsPage> self(this);
  MessageFeedViewSpec spec;
  spec.loadingText = QStringLiteral("正在同步公告…");
  spec.empty.icon = AppIconRef::line("megaphone");
  spec.empty.title = QStringLiteral("暂无公告");
  spec.empty.message = QStringLiteral("管理员发布的全站公告会出现在这里，下拉可重新同步。");
  spec.gap = 12;
  spec.retry = [self] {
    if (self) self->invalidate(announcementsFeedProvider);
  };
  spec.refresh = refreshAction();
  const Clock *clock = clock_;
  spec.itemView = [self, clock](const MessageItem &item) -> QWidget * {
    return new AnnouncementCard(
        item, *clock,
        [self, item] {
          if (self) self->open(item);
        },
        self);
  };
  return spec;
}

// Asks the service to sync system messages, then makes the feed, the unread count and the message
// centre read again. The returned result is not examined, so a failure reported through it leads
// to the same rereading.
QCoro::Task<void> AnnouncementsPage::refreshFeed() {
  QPointer<AnnouncementsPage> self(this);
  if (!container_) co_return;
  std::shared_ptr<MessageService> service = container_->read(messageServiceProvider);
  QCoro::Task<Result<MessagePage>> refresh = service->refresh(50, MessageType::system);
  co_await std::move(refresh);
  // The page may have been closed during the wait; no member may be touched before this check.
  if (!self) co_return;
  invalidate(announcementsFeedProvider);
  invalidate(messageUnreadCountProvider);
  invalidate(messageCentreFeedProvider);
}

// Drops the same three values as a refresh, but without asking the service to sync first.
void AnnouncementsPage::afterDetailClosed() {
  invalidate(announcementsFeedProvider);
  invalidate(messageUnreadCountProvider);
  invalidate(messageCentreFeedProvider);
}

}  // namespace ovra
