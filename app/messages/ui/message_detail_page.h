#pragma once

#include "app/core/container/providers.h"
#include "app/messages/domain/message_item.h"
#include "app/messages/ui/swapped_body_page.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace ovra {

class AppRouter;
class Clock;

// The first item with the id; none without a list or such an item.
std::optional<MessageItem> findMessageById(const std::vector<MessageItem> *items, const QString &id);
// The message's route when it is one of the pages a message may open, else none.
std::optional<QString> messageRouteTarget(const std::optional<QString> &route);

// One message in full, looked up among the message centre's items; an unread one is marked read once,
// after it was first shown.
class MessageDetailPage : public SwappedBodyPage {
  Q_OBJECT
 public:
  MessageDetailPage(const QString &messageId, ServiceContainer &container, AppRouter &router,
                    QWidget *parent = nullptr);
  bool markReadRequested() const { return markReadRequested_; }

 private:
  void redraw() override;
  void scheduleMarkRead(const std::optional<MessageItem> &item);
  static QCoro::Task<void> markRead(QPointer<MessageDetailPage> self);
  QWidget *messageView(const MessageItem &item);

  QString messageId_;
  QPointer<ServiceContainer> container_;
  QPointer<AppRouter> router_;
  const Clock *clock_;
  ProviderSubscription feed_;
  bool markReadRequested_ = false;
};

}  // namespace ovra
