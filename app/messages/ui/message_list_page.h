#pragma once

#include "app/core/container/providers.h"
#include "app/messages/domain/message_item.h"
#include "app/messages/ui/message_page_support.h"
#include "app/messages/ui/swapped_body_page.h"
#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

class QVBoxLayout;

namespace ovra {

class AppBar;
class AppRouter;
class Clock;

// What the two message lists share: the app bar, the signed-in state, the feed they watch, pull-to-refresh
// and opening a message's detail page, after which the list's values are read again.
class MessageListPage : public SwappedBodyPage {
  Q_OBJECT
 public:
 protected:
  MessageListPage(ServiceContainer &container, AppRouter &router, const QString &title,
                  const FutureProvider<MessageFeed> &feed, QWidget *parent);
  // Starts watching; subclasses call it at the end of their constructor.
  void start();

  // What shows while the signed-in state is not known yet.
  virtual QWidget *unknownUserView() = 0;
  virtual MessageFeedViewSpec viewSpec() = 0;
  // The refresh of pull-to-refresh (awaited before the indicator goes).
  virtual QCoro::Task<void> refreshFeed() = 0;
  // The values read again after a detail page closes.
  virtual void afterDetailClosed() = 0;
  virtual void feedChanged(const AsyncValue<MessageFeed> &) {}

  void open(const MessageItem &item);
  // Pull-to-refresh: runs refreshFeed, one at a time.
  std::function<void()> refreshAction();
  void invalidate(const provider_detail::ProviderBase &provider);
  void redraw() override;

  QPointer<ServiceContainer> container_;
  QPointer<AppRouter> router_;
  const Clock *clock_;
  UserPresence presence_ = UserPresence::unknown;

 private:
  static QCoro::Task<void> openAndWait(QPointer<MessageListPage> self, QString location);
  static QCoro::Task<void> pullToRefresh(QPointer<MessageListPage> self);

  const FutureProvider<MessageFeed> &feed_;
  WatchHandle userWatch_;
  ProviderSubscription feedSubscription_;
  bool refreshing_ = false;
};

}  // namespace ovra
