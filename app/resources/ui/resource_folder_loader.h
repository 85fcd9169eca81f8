#pragma once
// One resource's folder as its page shows it: loaded through the resource service, loaded again when
// asked (retry, a download, a vault move) and whenever the folders are invalidated app-wide. A folder
// already shown stays while the next load runs. The file list's index (sorting thousands of names) is
// built on a worker before the folder is handed over, so the UI thread only lays out the rows.

#include "app/core/app_error.h"
#include "app/core/container/providers.h"
#include "app/resources/domain/import/resource_folder.h"
#include "app/resources/ui/resource_file_list_model.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace ovra {

// Bumped to make every open folder page read its folder again.
extern const StateProvider<int> resourceFoldersRevisionProvider;
void invalidateResourceFolders(ServiceContainer &container);

class ResourceFolderLoader : public QObject {
  Q_OBJECT
 public:
  ResourceFolderLoader(ServiceContainer &container, QString resourceId, QObject *parent = nullptr);

  void reload();
  bool loading() const { return loading_; }
  const AppErrorPtr &error() const { return error_; }
  // The last folder loaded (kept during a reload); null before the first.
  std::shared_ptr<const ResourceFolder> folder() const { return folder_; }
  // The list index of folder() in the page's first sort order; the model takes it over.
  std::shared_ptr<ResourceFileListModel::FolderIndex> folderIndex() const { return index_; }
  const QString &resourceId() const { return resourceId_; }

 signals:
  void changed();

 private:
  QCoro::Task<void> load(int generation);

  QPointer<ServiceContainer> container_;
  QString resourceId_;
  bool loading_ = true;
  AppErrorPtr error_;
  std::shared_ptr<const ResourceFolder> folder_;
  std::shared_ptr<ResourceFileListModel::FolderIndex> index_;
  int generation_ = 0;
  ProviderSubscription revision_;
};

}  // namespace ovra
