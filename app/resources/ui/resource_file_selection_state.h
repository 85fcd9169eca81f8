#pragma once
// The folder page's choice of files: selection mode, the chosen ids, the kind filter and the sort order,
// and what the page does with files: download them (a guest signs in first and the preview is promoted),
// open them and copy their paths.

#include "app/core/analytics/event_properties.h"
#include "app/core/result.h"
#include "app/resources/ui/resource_file_list_model.h"
#include "app/shell/notice/app_toast.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace ovra {

// What the file selection needs of the app; the page fills it from the container and the router.
struct FolderPageActions {
  std::function<QCoro::Task<Result<std::vector<Task>>>(QStringList fileIds, QString resourceId)> createDownloadTasks;
  // Pushes "/login" and completes when that page closes.
  std::function<QCoro::Task<void>()> pushLogin;
  std::function<QCoro::Task<bool>()> hasCurrentUser;
  std::function<QCoro::Task<Result<ResourceFolder>>(QString previewId)> promoteGuestPreview;
  std::function<void(QString location)> replacePage;
  std::function<void()> reloadFolder;
  std::function<void()> invalidateCloudList;
  std::function<void(QString message, AppNoticeKind tone)> toast;
  std::function<void(QString event, EventPropertyMap properties)> track;
  std::function<QCoro::Task<Result<void>>(QString localUri, std::optional<QString> mimeType)> openLocalFile;
  std::function<void(QString text)> copyToClipboard;
};

class ResourceFileSelectionState : public QObject {
  Q_OBJECT
 public:
  ResourceFileSelectionState(QString resourceId, FolderPageActions actions, QObject *parent = nullptr);

  // A new folder keeps the selection, filter, order and mode. `prepared`, when given, is the list index
  // of exactly this folder's files, built off the UI thread.
  void setFolder(std::shared_ptr<const ResourceFolder> folder,
                 std::shared_ptr<ResourceFileListModel::FolderIndex> prepared = nullptr);
  const ResourceFolder *folder() const { return folder_.get(); }
  const std::shared_ptr<const ResourceFolder> &sharedFolder() const { return folder_; }
  ResourceFileListModel &model() { return model_; }
  const QString &resourceId() const { return resourceId_; }

  bool selectionMode() const { return selectionMode_; }
  const QSet<QString> &selectedIds() const { return selectedIds_; }
  std::optional<ResourceMediaType> kindFilter() const { return kindFilter_; }
  folderrules::FileSortOrder sortOrder() const { return sortOrder_; }
  // The folder's kinds with their file counts (computed once per folder).
  const std::vector<folderrules::FileKindCount> &kinds() const { return kinds_; }
  // The chip shown as chosen: 0 for "全部", else the filter's group plus one.
  int selectedChip() const;
  std::vector<ResourceFile> visibleFiles() const;
  std::vector<ResourceFile> selectedFiles() const;
  int selectableSelectedCount() const;
  bool allVisibleSelected() const;

  void toggleSelectionMode();
  void toggleFile(const ResourceFile &file);
  void toggleSelectAll();
  void setKindFilter(int chipIndex);
  void setSortOrder(folderrules::FileSortOrder order);
  void setTasks(QHash<QString, Task> tasks);
  void updateTasks(const QHash<QString, std::optional<Task>> &tasks);

  QCoro::Task<void> downloadSelected(std::vector<ResourceFile> files);
  QCoro::Task<void> loginThenPromote();
  QCoro::Task<void> openLocalFile(ResourceFile file);
  void copyLocalPath(const ResourceFile &file);

 signals:
  void changed();

 private:
  void refreshModel(std::shared_ptr<ResourceFileListModel::FolderIndex> prepared = nullptr);
  const LocalFile *usableLocalFile(const ResourceFile &file) const;

  QString resourceId_;
  FolderPageActions actions_;
  std::shared_ptr<const ResourceFolder> folder_;
  std::vector<folderrules::FileKindCount> kinds_;
  ResourceFileListModel model_;
  bool selectionMode_ = false;
  QSet<QString> selectedIds_;
  std::optional<ResourceMediaType> kindFilter_;
  folderrules::FileSortOrder sortOrder_ = folderrules::FileSortOrder::type;
};

}  // namespace ovra
