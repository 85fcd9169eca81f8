#pragma once
// The cloud page ("/cloud"): the signed-in user's resources outside the vault with their download
// status, the capacity card, the banner slot, the page menu and pull-to-refresh; the signed-out page
// while nobody is signed in.

#include "app/core/container/providers.h"
#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/ui/cloud_resource_list_model.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/notice/app_toast.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QListView;
class QStackedLayout;
class QVBoxLayout;

namespace ovra {

class AppBar;
class ServiceContainer;

class CloudPage : public QWidget {
  Q_OBJECT
 public:
  explicit CloudPage(ServiceContainer &container, QWidget *parent = nullptr);

  CloudResourceListModel &model() { return *model_; }
  QListView *listView() const { return list_; }

  QCoro::Task<void> pullToRefresh();
  void onAction(const Resource &resource, const QString &action);
  QCoro::Task<void> confirmRemove(Resource resource);
  QCoro::Task<void> promptRename(Resource resource);
  QCoro::Task<void> moveToVault(Resource resource);
  void showActionMenu(const Resource &resource, const QPoint &globalPos);

 private:
  void showUserState(const CurrentUserState &state);
  void buildCloudBody();
  AppBar *buildCloudAppBar();
  void buildCloudList();
  void followCloudValues();
  void showList(const AsyncValue<std::vector<Resource>> &value);
  void setPlaceholder(QWidget *child);
  void openResource(const Resource &resource);
  void toast(const QString &message, AppNoticeKind tone);

  QPointer<ServiceContainer> container_;
  QVBoxLayout *layout_;
  QWidget *body_ = nullptr;
  QStackedLayout *listStack_ = nullptr;
  QWidget *listPage_ = nullptr;
  QWidget *placeholderPage_ = nullptr;
  QListView *list_ = nullptr;
  CloudResourceListModel *model_;
  UserPresence presence_ = UserPresence::unknown;
  bool hasList_ = false;
  WatchHandle userWatch_;
  TaskListAccount taskAccount_;
  std::vector<ProviderSubscription> subscriptions_;
};

// The guide sheet of the page menu's "页面介绍".
QWidget *makeCloudPageGuide(std::function<void()> onClose);

}  // namespace ovra
