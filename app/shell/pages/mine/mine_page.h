#pragma once

#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace ovra {

class MenuRow;
class ServiceContainer;

// The tab "我的": the account header, rights, settings and feedback, the account and vault password
// actions, the about rows, the banner slot, the legal documents and sign-out. It follows the current
// user by itself: reading, signed out or signed in; it never navigates on an account change.
class MinePage : public QWidget {
  Q_OBJECT
 public:
  explicit MinePage(ServiceContainer &container, QWidget *parent = nullptr);

  UserPresence presence() const { return presence_; }
  // "注销账号": asks for the password, deactivates, then resets the account-dependent state whether or not
  // the page is still shown; only the toast needs the page.
  QCoro::Task<void> confirmDeactivation();

 private:
  void showPresence(const CurrentUserState &state);
  QWidget *buildSignedIn();
  QWidget *buildLoading();
  void setUnreadCount(int count);
  void push(const QString &location);

  QPointer<ServiceContainer> container_;
  QStackedLayout *stack_;
  QPointer<QWidget> content_;
  QPointer<MenuRow> feedbackRow_;
  UserPresence presence_ = UserPresence::unknown;
  int unread_ = 0;
  WatchHandle userWatch_;
  WatchHandle unreadWatch_;
};

}  // namespace ovra
