/*
 * Rebuilds a message list page from two watched values: the user's presence and, once somebody
 * signs in, the feed. Both callbacks end in redraw, which picks a body for the presence and passes
 * it to setBody. The coroutines hold a QPointer to the page and test it again after their await,
 * as the page may be destroyed while they are suspended. start draws through virtual methods, so
 * it can't run from this base constructor.
 */
#include "app/messages/ui/message_list_page.h"

#include "app/account/account_module.h"
#include "app/data/core_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/router/app_router.h"
#include "app/shell/ui/app_bar.h"

#include <QVBoxLayout>

namespace ovra {

MessageListPage::MessageListPage(ServiceContainer &container, AppRouter &router, const QString &title,
                                 const FutureProvider<MessageFeed> &feed, QWidget *parent)
    : SwappedBodyPage(title, parent),
      container_(&container),
      router_(&router),
      clock_(container.read(appClockProvider)),
      feed_(feed) {}

void MessageListPage::start() {
  QPointer<MessageListPage> self(this);
  userWatch_ = featureHooks().watchCurrentUser(*container_, [self](const CurrentUserState &state) {
    // A change that leaves the presence as it was does not rebuild the body.
    if (!self || self->presence_ == state.presence) return;
    self->presence_ = state.presence;
    if (state.presence == UserPresence::signedIn && self->container_ && !self->feedSubscription_.active()) {
      // The feed is only asked for once somebody is signed in: no message request for a signed-out page.
      self->feedSubscription_ = self->container_->listen(self->feed_, [self](const AsyncValue<MessageFeed> &) {
        if (self) self->redraw();
      });
    }
    self->redraw();
  });
  // Draws the first body here, because the callback drops a report of unknown as unchanged.
  redraw();
}

void MessageListPage::redraw() {
  if (!container_) return;
  QWidget *next = nullptr;
  if (presence_ == UserPresence::unknown) {
    next = unknownUserView();
  } else if (presence_ == UserPresence::signedOut) {
    next = makeSignedOutView();
  } else {
    const AsyncValue<MessageFeed> value = container_->read(feed_);
    // Runs before viewSpec is asked for, so a subclass can update what its spec depends on.
    feedChanged(value);
    next = messageFeedView(value, viewSpec());
  }
  setBody(next);
}

void MessageListPage::invalidate(const provider_detail::ProviderBase &provider) {
  if (container_) container_->invalidate(provider);
}

void MessageListPage::open(const MessageItem &item) {
  spawnGuarded(openAndWait(QPointer<MessageListPage>(this), messageDetailLocation(item.id)),
               QStringLiteral("open message"));
}

QCoro::Task<void> MessageListPage::openAndWait(QPointer<MessageListPage> self, QString location) {
  if (!self || !self->router_) co_return;
  QCoro::Task<void> shown = self->router_->push(location);
  co_await std::move(shown);
  if (self) self->afterDetailClosed();
}

std::function<void()> MessageListPage::refreshAction() {
  // The action may outlive the page; pullToRefresh then ends at its first check.
  QPointer<MessageListPage> self(this);
  return [self] { spawnGuarded(pullToRefresh(self), QStringLiteral("message list refresh")); };
}

QCoro::Task<void> MessageListPage::pullToRefresh(QPointer<MessageListPage> self) {
  if (!self || self->refreshing_) co_return;
  self->refreshing_ = true;
  QCoro::Task<void> refresh = self->refreshFeed();
  co_await std::move(refresh);
  if (self) self->refreshing_ = false;
}

}  // namespace ovra
