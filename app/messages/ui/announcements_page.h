#pragma once

#include "app/messages/ui/message_list_page.h"

namespace ovra {

// One announcement: megaphone, title (semi-bold while unread), "置顶" and the unread dot, the body
// preview in three lines, the age and "查看详情". A tap anywhere opens it.
class AnnouncementCard : public QWidget {
  Q_OBJECT
 public:
  AnnouncementCard(const MessageItem &item, const Clock &clock, std::function<void()> onTap, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  std::function<void()> onTap_;
};

// The announcements tab: the site-wide announcements as cards, with an entry to the message centre.
class AnnouncementsPage : public MessageListPage {
  Q_OBJECT
 public:
  AnnouncementsPage(ServiceContainer &container, AppRouter &router, QWidget *parent = nullptr);

 protected:
  QWidget *unknownUserView() override;
  MessageFeedViewSpec viewSpec() override;
  QCoro::Task<void> refreshFeed() override;
  void afterDetailClosed() override;
};

}  // namespace ovra
