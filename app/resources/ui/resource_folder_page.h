#pragma once
// The folder page of one resource ("/cloud/resource/:resourceId"): its files with their state, the
// choice of files to download, opening and copying local files, and the vault button. A resource in the
// vault shows the vault's unlock page while the vault is locked.

#include "app/downloads/domain/downloads_providers.h"
#include "app/resources/ui/resource_file_selection_state.h"
#include "app/resources/ui/resource_folder_loader.h"
#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QVBoxLayout;

namespace ovra {

class AppBar;
class CountFilterChip;
class ServiceContainer;
class VaultSession;

// The task service's creation of download tasks (a guest's request fails with authenticationRequired);
// tests may put another in its place.
using CreateDownloadTasks =
    std::function<QCoro::Task<Result<std::vector<Task>>>(ServiceContainer &, QStringList fileIds, QString resourceId)>;
CreateDownloadTasks &createDownloadTasksHook();

// The folder page's actions over a container and the page (toasts, the router).
FolderPageActions folderPageActions(ServiceContainer &container, QWidget *page, std::function<void()> reload);

class ResourceFolderPage : public QWidget {
  Q_OBJECT
 public:
  ResourceFolderPage(ServiceContainer &container, QString resourceId, QWidget *parent = nullptr);
  ResourceFileSelectionState &selection() { return *selection_; }
  ResourceFolderLoader &loader() { return *loader_; }
  QListView *fileList() const { return list_; }

 private:
  void rebuild();
  QWidget *buildSelectionView();
  void refreshSelectionChrome();
  void buildSelectionChromeTop(const ResourceFolder &folder);
  void refreshSelectionBar();
  void onTasks(const TaskListChanges &changes);
  void onRowClicked(const QModelIndex &index, const QPoint &pos);
  void showSortMenu(const QPoint &globalPos);
  void showLocalMenu(const ResourceFile &file, const QPoint &globalPos);
  QCoro::Task<void> toggleVault(bool wasInVault);

  QPointer<ServiceContainer> container_;
  QString resourceId_;
  std::shared_ptr<VaultSession> session_;
  ResourceFolderLoader *loader_;
  ResourceFileSelectionState *selection_;
  QVBoxLayout *layout_;
  AppBar *bar_;
  QWidget *vaultAction_ = nullptr;
  QWidget *body_ = nullptr;
  QListView *list_ = nullptr;
  QWidget *chrome_ = nullptr;  // summary, hint and kind chips
  QVBoxLayout *chromeTop_ = nullptr;
  // What the chrome was built for: a filter switch only moves the chips' mark, a sort switch changes nothing.
  std::shared_ptr<const ResourceFolder> chromeFolder_;
  bool chromeSelecting_ = false;
  std::vector<QPointer<CountFilterChip>> kindChips_;
  QWidget *bottomBar_ = nullptr;
  QString shownKind_;
  TaskListGroups tasks_;  // this resource's tasks by file
  bool tasksSeen_ = false;
  TaskListAccount taskAccount_;
  WatchHandle userWatch_;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace ovra
