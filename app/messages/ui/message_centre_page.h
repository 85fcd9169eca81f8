#pragma once

#include "app/messages/ui/message_list_page.h"

namespace ovra {

class IconTextChip;

// One row of the message centre: the kind's tinted icon, the title (medium while unread), the body
// preview in two lines, the age and the unread dot.
class MessageCentreTile : public QWidget {
  Q_OBJECT
 public:
  MessageCentreTile(const MessageItem &item, const Clock &clock, std::function<void()> onTap,
                    QWidget *parent = nullptr);

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  std::function<void()> onTap_;
};

// Every message of the user, with "全部已读" while any listed one is unread.
class MessageCentrePage : public MessageListPage {
  Q_OBJECT
 public:
  MessageCentrePage(ServiceContainer &container, AppRouter &router, QWidget *parent = nullptr);

 protected:
  QWidget *unknownUserView() override;
  MessageFeedViewSpec viewSpec() override;
  QCoro::Task<void> refreshFeed() override;
  void afterDetailClosed() override;
  void feedChanged(const AsyncValue<MessageFeed> &value) override;

 private:
  static QCoro::Task<void> markAllRead(QPointer<MessageCentrePage> self);
  QWidget *chipSlot_ = nullptr;
};

}  // namespace ovra
