#pragma once
// "邀请好友" ("/invites"): the user's invite code and link, the statistics, the rules and the records with
// their two reward stages. Every figure comes from the invite values; the page only writes texts.

#include <QCoroTask>
#include <QWidget>

namespace ovra {

class ProviderWatcher;
class ServiceContainer;

class InvitesPage : public QWidget {
  Q_OBJECT
 public:
  explicit InvitesPage(ServiceContainer &container, QWidget *parent = nullptr);

  // The pull-to-refresh: syncs the records, then has the overview, records, code, growth profile and
  // entitlements read again.
  QCoro::Task<void> refresh();

 private:
  void rebuild();

  ServiceContainer &container_;
  ProviderWatcher *watcher_;
  QWidget *column_;
  QString webHost_;
};

}  // namespace ovra
