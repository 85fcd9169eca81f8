/*
 * Keeps the file choice of one folder page and pushes it into the list model it owns. The setters
 * alter the mode, the chosen ids, the filter or the order and then go through refreshModel, which
 * rebuilds the rows, passes on the selection and emits changed; task updates go straight to the
 * model instead. The asynchronous methods reach the app through actions_, whose callbacks may be
 * unset and are tested before use, and they watch the object through a QPointer because it can be
 * destroyed while they wait.
 */
#include "app/resources/ui/resource_file_selection_state.h"

#include "app/core/user_messages.h"
#include "app/resources/ui/resource_routes.h"

#include <QPointer>

#include <algorithm>

namespace ovra {

ResourceFileSelectionState::ResourceFileSelectionState(QString resourceId, FolderPageActions actions, QObject *parent)
    : QObject(parent), resourceId_(std::move(resourceId)), actions_(std::move(actions)) {}

void ResourceFileSelectionState::setFolder(std::shared_ptr<const ResourceFolder> folder,
                                           std::shared_ptr<ResourceFileListModel::FolderIndex> prepared) {
  // Compared before folder_ is overwritten, so the kinds are counted again only for another folder
  // object; a null folder leaves none.
  if (folder != folder_) {
    kinds_ =
        folder ? folderrules::countFilesByMediaType(folder->detail.files) : std::vector<folderrules::FileKindCount>{};
  }
  folder_ = std::move(folder);
  refreshModel(std::move(prepared));
}

void ResourceFileSelectionState::refreshModel(std::shared_ptr<ResourceFileListModel::FolderIndex> prepared) {
  // A filter whose kind is gone from the folder shows everything.
  std::optional<ResourceMediaType> shown = selectedChip() == 0 ? std::nullopt : kindFilter_;
  model_.rebuild(folder_, shown, sortOrder_, std::move(prepared));
  // Set before changed goes out, so that a listener finds the rows and the selection in the same
  // state.
  model_.setSelection(selectionMode_, selectedIds_);
  emit changed();
}

// Chip numbers are one above the index in kinds_: a filter whose kind sits at index 1 gives 2. A
// filter whose kind the folder lacks gives 0 but stays in kindFilter_, so it applies again if a
// later folder has that kind.
int ResourceFileSelectionState::selectedChip() const {
  if (!kindFilter_) return 0;
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    if (kinds_[i].mediaType == *kindFilter_) return int(i) + 1;
  }
  return 0;
}

// Tests selectedChip and not just kindFilter_, to agree with the rows refreshModel asks for. The
// copies come in folder order, not in the sort order.
std::vector<ResourceFile> ResourceFileSelectionState::visibleFiles() const {
  std::vector<ResourceFile> out;
  if (!folder_) return out;
  const bool filtered = selectedChip() != 0;
  for (const ResourceFile &file : folder_->detail.files) {
    if (!filtered || file.mediaType == *kindFilter_) out.push_back(file);
  }
  return out;
}

// The chosen ids outlive a change of folder, so they are matched against the files present now; an
// id without a file adds nothing.
std::vector<ResourceFile> ResourceFileSelectionState::selectedFiles() const {
  std::vector<ResourceFile> out;
  if (!folder_) return out;
  for (const ResourceFile &file : folder_->detail.files) {
    if (selectedIds_.contains(file.id)) out.push_back(file);
  }
  return out;
}

int ResourceFileSelectionState::selectableSelectedCount() const {
  const auto selected = selectedFiles();
  return int(std::count_if(selected.begin(), selected.end(), folderrules::isSelectable));
}

bool ResourceFileSelectionState::allVisibleSelected() const {
  const auto visible = visibleFiles();
  // std::all_of is true for an empty range, which would report an empty list as fully chosen.
  if (visible.empty()) return false;
  return std::all_of(visible.begin(), visible.end(),
                     [this](const ResourceFile &f) { return selectedIds_.contains(f.id); });
}

void ResourceFileSelectionState::toggleSelectionMode() {
  selectionMode_ = !selectionMode_;
  if (!selectionMode_) selectedIds_.clear();
  refreshModel();
}

void ResourceFileSelectionState::toggleFile(const ResourceFile &file) {
  // remove returns false when the id was not there, and only then is it added.
  if (!selectedIds_.remove(file.id)) selectedIds_.insert(file.id);
  refreshModel();
}

void ResourceFileSelectionState::toggleSelectAll() {
  const auto visible = visibleFiles();
  // Decided once before the loop, which changes the ids the answer depends on. With 2 of 3 visible
  // files chosen it is false and the third is added; the next call removes all three.
  const bool removeAll = allVisibleSelected();
  for (const ResourceFile &file : visible) {
    if (removeAll) {
      selectedIds_.remove(file.id);
    } else {
      selectedIds_.insert(file.id);
    }
  }
  refreshModel();
}

void ResourceFileSelectionState::setKindFilter(int chipIndex) {
  // Chip 0 and numbers out of range clear the filter: with 2 kinds, chip 2 picks kinds_[1] and
  // chip 3 clears it.
  if (chipIndex <= 0 || chipIndex > int(kinds_.size())) {
    kindFilter_.reset();
  } else {
    kindFilter_ = kinds_[std::size_t(chipIndex - 1)].mediaType;
  }
  // Without this, files hidden by the new filter would stay chosen unseen.
  selectedIds_.clear();
  refreshModel();
}

void ResourceFileSelectionState::setSortOrder(folderrules::FileSortOrder order) {
  sortOrder_ = order;
  refreshModel();
}

void ResourceFileSelectionState::setTasks(QHash<QString, Task> tasks) { model_.setTasks(std::move(tasks)); }
void ResourceFileSelectionState::updateTasks(const QHash<QString, std::optional<Task>> &tasks) {
  model_.updateTasks(tasks);
}

QCoro::Task<void> ResourceFileSelectionState::downloadSelected(std::vector<ResourceFile> files) {
  QStringList ids;
  for (const ResourceFile &file : files) {
    if (folderrules::isSelectable(file)) ids << file.id;
  }
  if (ids.isEmpty() || !actions_.createDownloadTasks) co_return;
  QPointer<ResourceFileSelectionState> self(this);
  const QString resourceId = resourceId_;
  const Result<std::vector<Task>> created = co_await actions_.createDownloadTasks(ids, resourceId);
  if (!self) co_return;
  if (created.isSuccess()) {
    const int count = int(created.value().size());
    if (actions_.track) {
      actions_.track(QStringLiteral("task_create"),
                     EventPropertyMap{{"resource_id", resourceId}, {"task_count", count}, {"source", "cloud"}});
    }
    if (count > 1 && actions_.toast)
      actions_.toast(QStringLiteral("已加入传输列表：%1 个文件").arg(count), AppNoticeKind::success);
    selectionMode_ = false;
    selectedIds_.clear();
    refreshModel();
    if (actions_.reloadFolder) actions_.reloadFolder();
    co_return;
  }
  // A missing sign-in leads to the login page instead of an error toast. On any failure the mode
  // and the chosen ids stay as they were.
  if (created.error()->code() == AppErrorCode::authenticationRequired) {
    co_await loginThenPromote();
    co_return;
  }
  if (actions_.toast) actions_.toast(userMessageFor(created.error()), AppNoticeKind::error);
}

// The order is fixed: login page, check for a user, promotion, then the page of the promoted
// resource. Closing the login page without signing in ends it silently.
QCoro::Task<void> ResourceFileSelectionState::loginThenPromote() {
  QPointer<ResourceFileSelectionState> self(this);
  if (actions_.pushLogin) co_await actions_.pushLogin();
  if (!self || !actions_.hasCurrentUser) co_return;
  const bool signedIn = co_await actions_.hasCurrentUser();
  if (!self || !signedIn || !actions_.promoteGuestPreview) co_return;
  const Result<ResourceFolder> promoted = co_await actions_.promoteGuestPreview(resourceId_);
  if (!self) co_return;
  if (promoted.isFailure()) {
    if (actions_.toast) actions_.toast(userMessageFor(promoted.error()), AppNoticeKind::error);
    co_return;
  }
  if (actions_.invalidateCloudList) actions_.invalidateCloudList();
  if (actions_.toast) actions_.toast(QStringLiteral("登录成功，可以继续下载了"), AppNoticeKind::success);
  if (actions_.replacePage) actions_.replacePage(resourcePageRoute(promoted.value().detail.resource.id));
}

// The result points into folder_ and holds only until that folder is replaced, so copy what is
// needed before a wait.
const LocalFile *ResourceFileSelectionState::usableLocalFile(const ResourceFile &file) const {
  if (!folder_) return nullptr;
  const auto it = folder_->localFiles.constFind(file.id);
  if (it == folder_->localFiles.constEnd() || !it->exists || it->localUri.isEmpty()) return nullptr;
  return &*it;
}

QCoro::Task<void> ResourceFileSelectionState::openLocalFile(ResourceFile file) {
  const LocalFile *local = usableLocalFile(file);
  if (!local) {
    if (actions_.toast) actions_.toast(QStringLiteral("这个文件还没有下载到本机"), AppNoticeKind::info);
    co_return;
  }
  if (!actions_.openLocalFile) co_return;
  QPointer<ResourceFileSelectionState> self(this);
  // Copied now because a reload during the wait can replace the folder that owns local.
  const QString uri = local->localUri;
  const std::optional<QString> mime = file.mimeType.isEmpty() ? std::nullopt : std::optional<QString>(file.mimeType);
  const Result<void> opened = co_await actions_.openLocalFile(uri, mime);
  if (!self || opened.isSuccess()) co_return;
  // The folder's record no longer matches the disk, so the folder is read again and no toast is
  // shown.
  if (opened.error()->code() == AppErrorCode::taskLocalFileMissing) {
    if (actions_.reloadFolder) actions_.reloadFolder();
    co_return;
  }
  if (actions_.toast) actions_.toast(userMessageFor(opened.error()), AppNoticeKind::error);
}

void ResourceFileSelectionState::copyLocalPath(const ResourceFile &file) {
  const LocalFile *local = usableLocalFile(file);
  if (!local) {
    if (actions_.toast) actions_.toast(QStringLiteral("这个文件还没有下载到本机"), AppNoticeKind::info);
    return;
  }
  if (actions_.copyToClipboard) actions_.copyToClipboard(local->localUri);
  if (actions_.toast) actions_.toast(QStringLiteral("文件路径已复制（本机私有目录）"), AppNoticeKind::success);
}

}  // namespace ovra
