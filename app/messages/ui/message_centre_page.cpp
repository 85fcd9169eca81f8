/*
 * Builds the list of all the user's messages and the rows in it. The page gives its base class the
 * texts, the row factory and the retry and refresh actions, and shows or hides the mark-all chip
 * as the feed changes. After refreshing, marking all read or closing a message, it invalidates the
 * unread count and the feed together, so that number and list do not drift apart. Callbacks and
 * coroutines hold the page through a QPointer, since it can be destroyed before they run or
 * resume.
 */
#include "app/messages/ui/message_centre_page.h"

#include "app/account/account_module.h"
#include "app/core/user_messages.h"
#include "app/messages/domain/message_providers.h"
#include "app/messages/ui/message_body.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/tone_tiles.h"
#include "app/shell/ui/tones.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace ovra {

namespace {

struct KindLook {
  AppIconRef icon;
  IconTone::Value tone;
};

// The switch has no default, so a compiler can warn when a new type is left out. The return after
// it covers a value outside the enumerators, which then looks like a system message.
KindLook lookOf(MessageType type) {
  switch (type) {
    case MessageType::system:
      return {AppIconRef::line("megaphone"), IconTone::blue};
    case MessageType::growth:
      return {AppIconRef::line("trending-up"), IconTone::green};
    case MessageType::benefit:
      return {AppIconRef::brandIcon("gift"), IconTone::amber};
    case MessageType::recall:
      return {AppIconRef::line("history"), IconTone::purple};
    case MessageType::security:
      return {AppIconRef::line("shield"), IconTone::red};
  }
  return {AppIconRef::line("megaphone"), IconTone::blue};
}

}  // namespace

// Copies what it shows out of the item and keeps only onTap. The age is worked out once, here, so
// the text stays the same for the life of the tile.
MessageCentreTile::MessageCentreTile(const MessageItem &item, const Clock &clock, std::function<void()> onTap,
                                     QWidget *parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("message_centre_tile_") + item.id);
  setCursor(Qt::PointingHandCursor);
  const AppTheme &theme = themeOf(parent);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(4, 12, 4, 12);
  row->setSpacing(12);
  const KindLook look = lookOf(item.type);
  row->addWidget(new IconToneTile(look.icon, look.tone, 34), 0, Qt::AlignTop);

  auto *texts = new QVBoxLayout;
  texts->setSpacing(4);
  const TextStyle titleStyle =
      (item.read ? theme.text.bodyMedium.withSize(16) : theme.text.titleMedium).withColor(theme.colors.onSurface);
  QLabel *title = elidedServiceLabel(item.title, titleStyle, 1);
  title->setObjectName(QStringLiteral("message_centre_title"));
  texts->addWidget(title);
  // The preview label does not style bold runs, so the markers are taken out: "**Bonus** added"
  // reads "Bonus added".
  texts->addWidget(elidedServiceLabel(stripBoldMarkers(item.body),
                                      theme.text.bodyMedium.withColor(theme.colors.onSurfaceVariant), 2));
  row->addLayout(texts, 1);

  auto *trailing = new QVBoxLayout;
  trailing->setSpacing(6);
  trailing->addWidget(
      makePlainLabel(messageAge(item.publishedAt, clock), theme.text.bodySmall, theme.colors.onSurfaceVariant), 0,
      Qt::AlignRight);
  if (!item.read) trailing->addWidget(makeUnreadDot(theme.colors.primary), 0, Qt::AlignRight);
  // Takes up the spare height, which keeps the age and the dot at the top beside the title.
  trailing->addStretch(1);
  row->addLayout(trailing);
}

// Acts on release, and only inside the tile, so a press that is dragged off before letting go
// opens nothing. An empty onTap is allowed.
void MessageCentreTile::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

MessageCentrePage::MessageCentrePage(ServiceContainer &container, AppRouter &router, QWidget *parent)
    : MessageListPage(container, router, QStringLiteral("消息中心"), messageCentreFeedProvider, parent) {
  setObjectName(QStringLiteral("message_centre_page"));
  appBar()->setLeading(makeBackButton(this));
  QPointer<MessageCentrePage> self(this);
  auto *chip = new IconTextChip(QStringLiteral("全部已读"), AppIconRef::line("check-check"),
                                [self] { spawnGuarded(markAllRead(self), QStringLiteral("mark all messages read")); });
  chip->setObjectName(QStringLiteral("message_centre_mark_all_read"));
  // The chip sits in a wrapper that adds the margin of 10 on its right. Hiding the wrapper removes
  // chip and margin together, and it starts hidden because no feed has been seen yet.
  chipSlot_ = new QWidget;
  auto *slotRow = new QHBoxLayout(chipSlot_);
  slotRow->setContentsMargins(0, 0, 10, 0);
  slotRow->addWidget(chip);
  chipSlot_->hide();
  appBar()->addAction(chipSlot_);
  // Comes last because feedChanged uses chipSlot_ without a null check. A virtual call made from
  // the base constructor would not reach the overrides of this class.
  start();
}

QWidget *MessageCentrePage::unknownUserView() { return makeSignedOutView(); }

// One unread item is enough to show the chip. Without a signed-in user or a feed value the flag
// stays false and the chip is hidden.
void MessageCentrePage::feedChanged(const AsyncValue<MessageFeed> &value) {
  bool anyUnread = false;
  if (presence_ == UserPresence::signedIn && value.hasValue()) {
    for (const MessageItem &item : value.value().items) anyUnread = anyUnread || !item.read;
  }
  chipSlot_->setVisible(anyUnread);
}

MessageFeedViewSpec MessageCentrePage::viewSpec() {
  QPointer<MessageCentrePage> self(this);
  MessageFeedViewSpec spec;
  spec.loadingText = QStringLiteral("正在同步消息…");
  spec.empty.icon = AppIconRef::line("bell");
  spec.empty.title = QStringLiteral("暂无消息");
  spec.empty.message = QStringLiteral("系统通知、福利到账与召回消息都会出现在这里，下拉可重新同步。");
  spec.dividers = true;
  spec.retry = [self] {
    if (self) self->invalidate(messageCentreFeedProvider);
  };
  spec.refresh = refreshAction();
  const Clock *clock = clock_;
  // The tap handler keeps its own copy of the item, because the reference need not outlast this
  // call.
  spec.itemView = [self, clock](const MessageItem &item) -> QWidget * {
    return new MessageCentreTile(
        item, *clock,
        [self, item] {
          if (self) self->open(item);
        },
        self);
  };
  return spec;
}

// The outcome of the refresh is not looked at: both providers are invalidated after a failure too.
// The page may be destroyed during the wait, so self is tested before any member is used again.
QCoro::Task<void> MessageCentrePage::refreshFeed() {
  QPointer<MessageCentrePage> self(this);
  if (!container_) co_return;
  std::shared_ptr<MessageService> service = container_->read(messageServiceProvider);
  QCoro::Task<Result<MessagePage>> refresh = service->refresh();
  co_await std::move(refresh);
  if (!self) co_return;
  invalidate(messageUnreadCountProvider);
  invalidate(messageCentreFeedProvider);
}

void MessageCentrePage::afterDetailClosed() {
  invalidate(messageUnreadCountProvider);
  invalidate(messageCentreFeedProvider);
}

// Static, with the pointer passed by value, so the coroutine's own frame holds it and nothing
// depends on the page staying alive during the wait.
QCoro::Task<void> MessageCentrePage::markAllRead(QPointer<MessageCentrePage> self) {
  if (!self || !self->container_) co_return;
  QPointer<ServiceContainer> container = self->container_;
  std::shared_ptr<MessageService> service = container->read(messageServiceProvider);
  QCoro::Task<Result<int>> marking = service->markAllRead();
  const Result<int> result = co_await std::move(marking);
  // Goes through the container's own pointer, not the page, so the count and the feed are
  // invalidated even if the page was closed in the meantime. Only the error toast below needs the
  // page, for its window.
  if (container) {
    container->invalidate(messageUnreadCountProvider);
    container->invalidate(messageCentreFeedProvider);
  }
  if (self && result.isFailure())
    showAppToast(userMessageFor(result.error()), self->window(), kDefaultToastDuration, std::nullopt,
                 AppNoticeKind::error);
}

}  // namespace ovra
