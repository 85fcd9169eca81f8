/*
 * Shows one message in full, found by id in the same feed that the message centre lists. Each feed
 * change calls redraw, which looks the message up again and replaces the whole body with the
 * message, a loading view, an error with retry, or an empty state. Showing an unread message also
 * queues a single request to mark it read, and this ends by invalidating the feed and so leads
 * back to redraw.
 */
#include "app/messages/ui/message_detail_page.h"

#include "app/data/core_providers.h"
#include "app/growth/growth_module.h"
#include "app/messages/domain/message_providers.h"
#include "app/messages/ui/message_body.h"
#include "app/messages/ui/message_page_support.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/status_pill.h"
#include "app/shell/ui/view_error.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ovra {

// Returns a copy, so the result stays valid after the list is gone.
std::optional<MessageItem> findMessageById(const std::vector<MessageItem> *items, const QString &id) {
  if (!items) return std::nullopt;
  for (const MessageItem &item : *items) {
    if (item.id == id) return item;
  }
  return std::nullopt;
}

// The comparison is exact: "/growth" is passed on, while "/growth/1" or a route in other letter
// case gives none, and the page then has no button.
std::optional<QString> messageRouteTarget(const std::optional<QString> &route) {
  static const QStringList targets{"/membership", "/capacity", "/invites",  "/welfare",
                                   "/ad-rewards", "/growth",   "/settings", "/feedback"};
  if (route && targets.contains(*route)) return route;
  return std::nullopt;
}

MessageDetailPage::MessageDetailPage(const QString &messageId, ServiceContainer &container, AppRouter &router,
                                     QWidget *parent)
    : SwappedBodyPage(QStringLiteral("消息详情"), parent),
      messageId_(messageId),
      container_(&container),
      router_(&router),
      clock_(container.read(appClockProvider)) {
  setObjectName(QStringLiteral("message_detail_page"));
  appBar()->setLeading(makeBackButton(this));
  QPointer<MessageDetailPage> self(this);
  // The subscription is kept in a member, so it lasts as long as the page does.
  feed_ = container.listen(messageCentreFeedProvider, [self](const AsyncValue<MessageFeed> &) {
    if (self) self->redraw();
  });
  // Draws the first body from whatever the feed holds now, without waiting for the listener.
  redraw();
}

// The order of the cases matters. A message that was found is shown whatever else the feed
// reports, and loading is tested before errors, so the error and empty views appear only once
// loading is over.
void MessageDetailPage::redraw() {
  if (!container_) return;
  const AsyncValue<MessageFeed> value = container_->read(messageCentreFeedProvider);
  // The pointer leads into the local value, which lives until the end of this method.
  const std::optional<MessageItem> item =
      findMessageById(value.hasValue() ? &value.value().items : nullptr, messageId_);
  scheduleMarkRead(item);
  QWidget *next = nullptr;
  if (item) {
    next = messageView(*item);
  } else if (value.isLoading()) {
    next = new LoadingView(QStringLiteral("正在读取消息…"));
  } else {
    // Two kinds of failure meet here: an exception held by the async value, and an error carried
    // inside a feed that did arrive. With neither, the feed was read and simply lacks this id,
    // which gives the empty state.
    AppErrorPtr error;
    std::exception_ptr thrown;
    if (value.hasError())
      thrown = value.error();
    else
      error = value.value().error;
    QPointer<ServiceContainer> container = container_;
    // Captures the container and not the page, as invalidating the feed is all that a retry does.
    const auto retry = [container] {
      if (container) container->invalidate(messageCentreFeedProvider);
    };
    if (thrown)
      next = new RetryErrorView(viewErrorFrom(thrown), retry);
    else if (error)
      next = new RetryErrorView(viewErrorFrom(*error), retry);
    else
      next =
          new EmptyState(EmptyState::Options{AppIconRef::line("mail"),
                                             QStringLiteral("消息不存在或已过期"),
                                             QStringLiteral("它可能已被撤回或超过有效期，返回消息中心下拉刷新后再试。"),
                                             {},
                                             {},
                                             false});
  }
  setBody(next);
}

// Returns the scroll area, which takes ownership of the content and everything laid out in it.
QWidget *MessageDetailPage::messageView(const MessageItem &item) {
  const AppTheme &theme = themeOf(this);
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 24);
  column->setSpacing(0);

  auto *meta = new QHBoxLayout;
  meta->addWidget(new StatusPill(message_type::label(item.type), theme.colors.onSurfaceVariant));
  meta->addStretch(1);
  meta->addWidget(
      makePlainLabel(messageAge(item.publishedAt, *clock_), theme.text.bodySmall, theme.colors.onSurfaceVariant));
  column->addLayout(meta);
  column->addSpacing(16);
  QLabel *title =
      makePlainLabel(item.title, theme.text.titleMedium.withSize(22).withWeight(600), theme.colors.onSurface);
  title->setWordWrap(true);
  title->setObjectName(QStringLiteral("message_detail_title"));
  column->addWidget(title);
  column->addSpacing(16);
  column->addWidget(renderMessageBody(item.body, theme.text.bodyMedium.withSize(16).withColor(theme.colors.onSurface),
                                      theme.colors.primary));
  column->addSpacing(24);
  // The card needs both the recall type and a campaign id; a recall message without an id is shown
  // as an ordinary one.
  if (item.type == MessageType::recall && item.campaignId && container_) {
    QWidget *card = makeRecallStatusCard(*container_, *item.campaignId);
    card->setObjectName(QStringLiteral("message_recall_card"));
    column->addWidget(card);
    column->addSpacing(16);
  }
  if (const std::optional<QString> target = messageRouteTarget(item.route)) {
    QPointer<AppRouter> router = router_;
    const QString location = *target;
    // The handler copies the location, because target exists only inside this block while the
    // button can be pressed much later.
    auto *go = new PillButton(
        QStringLiteral("前往相关页面"),
        [router, location] {
          if (router) router->pushPage(location);
        },
        PillButton::Options{V3PillStyle::solid, std::nullopt, false, true, 47});
    go->setObjectName(QStringLiteral("message_detail_go"));
    column->addWidget(go);
  }
  // Keeps a short message at the top when the viewport is taller than the content.
  column->addStretch(1);

  auto *scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content follow the width of the viewport, so the title and the body wrap to it.
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  return scroll;
}

// Without an item it returns before the flag is set, so a message that turns up in a later feed is
// still marked.
void MessageDetailPage::scheduleMarkRead(const std::optional<MessageItem> &item) {
  if (markReadRequested_ || !item || item->read) return;
  // Set before the request runs and not cleared afterwards. If marking fails, the message is still
  // unread when the invalidated feed causes the next redraw, and without the flag this would start
  // request after request.
  markReadRequested_ = true;
  QPointer<MessageDetailPage> self(this);
  // After the frame that first shows the message.
  QTimer::singleShot(0, this, [self] { spawnGuarded(markRead(self), QStringLiteral("mark message read")); });
}

QCoro::Task<void> MessageDetailPage::markRead(QPointer<MessageDetailPage> self) {
  if (!self || !self->container_) co_return;
  QPointer<ServiceContainer> container = self->container_;
  std::shared_ptr<MessageService> service = container->read(messageServiceProvider);
  QCoro::Task<Result<int>> marking = service->markRead(self->messageId_);
  co_await std::move(marking);
  // The result of marking is ignored, and the providers are invalidated either way. Nothing more
  // is done here if the page or the container went away during the wait.
  if (!self || !container) co_return;
  container->invalidate(messageUnreadCountProvider);
  container->invalidate(messageCentreFeedProvider);
}

}  // namespace ovra
