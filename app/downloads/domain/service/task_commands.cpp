// The task operations a user sets off: turning chosen files into tasks, deleting a task (alone, with its
// file, or with the torrent's data), downloading again, pinning, the queue order and requeueing.

#include "app/downloads/domain/service/task_service.h"

#include "app/core/analytics/error_reporter.h"
#include "app/core/run_guarded.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace ovra {

namespace task_ops_detail {

[[noreturn]] void fail(const char* message) { throw ValidationError(QString::fromUtf8(message)); }

bool finished(TaskStatus status) {
  return status == TaskStatus::completed || status == TaskStatus::failed || status == TaskStatus::deleted;
}

template <class F>
QCoro::Task<Result<void>> guarded(AppLogger* log, QString failureText, JsonMap data, F body) {
  Result<void> result = co_await runGuarded(body);
  if (result.isFailure()) log->warning(failureText, data, result.error());
  co_return result;
}

// The canonical form of a path's folder joined with its own last segment: a link stays the link.
QString canonicalEntry(const QString& path) {
  const QFileInfo info(path);
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (parent.isEmpty()) return {};
  return parent + QLatin1Char('/') + info.fileName();
}

bool isInside(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(base) && path.size() > base.size();
}

QString canonicalFolder(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

}  // namespace task_ops_detail

std::optional<QString> resolveTaskFilePath(const QString& taskFolder, const QString& pathInTorrent) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  QString rest = pathInTorrent;
  while (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\'))) rest.remove(0, 1);
  if (rest.isEmpty() || taskFolder.isEmpty()) return std::nullopt;
  const QStringList segments = rest.split(QRegularExpression(QStringLiteral("[/\\\\]")));
  for (const QString& segment : segments) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
        drive.match(segment).hasMatch() || segment.contains(QChar(0))) {
      return std::nullopt;
    }
  }
  const QString folder = QDir::cleanPath(taskFolder);
  const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + segments.join(QLatin1Char('/')));
  if (!task_ops_detail::isInside(joined, folder)) return std::nullopt;
  return joined;
}

TaskService::DownloadSelection TaskService::splitSelection(const QStringList& chosen,
                                                           const std::vector<TaskResourceFileInfo>& files) {
  DownloadSelection out;
  QSet<QString> seen;
  for (const QString& id : chosen) {
    if (seen.contains(id)) continue;
    seen.insert(id);
    const auto file = std::find_if(files.begin(), files.end(), [&id](const auto& f) { return f.id == id; });
    if (file == files.end()) {
      out.unknown << id;
    } else if (file->downloadStatus == QLatin1String("completed")) {
      out.alreadyDownloaded.push_back(*file);
    } else {
      out.files.push_back(*file);
    }
  }
  std::stable_sort(out.files.begin(), out.files.end(),
                   [](const auto& a, const auto& b) { return a.fileIndex < b.fileIndex; });
  return out;
}

QCoro::Task<std::vector<Task>> TaskService::createTasksBody(QStringList resourceFileIds, QString resourceId) {
  const std::optional<QString> userId = co_await tasks_->currentUserId();
  if (!userId || userId->isEmpty()) {
    throw ApiError(AppErrorCode::authenticationRequired, QStringLiteral("下载需要登录"));
  }
  std::optional<int> maxConcurrent;
  if (membership_) {
    const Result<Entitlements> entitlements = co_await membership_->computeEntitlements();
    if (entitlements.isFailure()) entitlements.error()->raise();
    maxConcurrent = entitlements.value().concurrency;
  }
  const Result<qint64> active = co_await tasks_->countActive();
  if (active.isFailure()) active.error()->raise();

  const TaskResourceInfo resource = co_await resources_->getDetail(resourceId);
  if (!resource.magnet || resource.magnet->isEmpty()) task_ops_detail::fail("资源缺少 Magnet，无法创建下载任务");
  const std::vector<TaskResourceFileInfo> files = co_await resources_->listFiles(resourceId);
  const DownloadSelection selection = splitSelection(resourceFileIds, files);
  if (selection.files.empty()) {
    if (!selection.alreadyDownloaded.empty()) task_ops_detail::fail("所选文件已经下载完成");
    task_ops_detail::fail("请选择要下载的文件");
  }

  const QString engineTaskId = engineTaskIdForInfoHash(resource.infoHash);
  const Result<std::vector<Task>> siblings = co_await tasks_->listByEngineTaskId(engineTaskId);
  if (siblings.isFailure()) siblings.error()->raise();
  std::set<qint64> activeIndexes;
  for (const Task& t : siblings.value()) {
    if (!task_ops_detail::finished(t.status) && t.fileIndex) activeIndexes.insert(*t.fileIndex);
  }
  std::vector<TaskResourceFileInfo> toCreate;
  for (const auto& f : selection.files) {
    if (!activeIndexes.count(f.fileIndex)) toCreate.push_back(f);
  }
  if (toCreate.empty()) task_ops_detail::fail("所选文件已在下载队列中");

  // Finished rows of these files make way for the new ones.
  const Result<std::vector<Task>> all = co_await tasks_->listAll();
  if (all.isFailure()) all.error()->raise();
  for (const Task& t : all.value()) {
    if (!task_ops_detail::finished(t.status)) continue;
    const bool chosen = std::any_of(toCreate.begin(), toCreate.end(),
                                    [&t](const auto& f) { return f.id == t.resourceFileId; });
    if (!chosen) continue;
    const Result<void> removed = co_await tasks_->deleteById(t.id);
    Q_UNUSED(removed);
  }

  std::vector<Task> created;
  for (const auto& f : toCreate) {
    const Result<Task> made =
        co_await tasks_->createTask(engineTaskId, f.id, f.fileIndex, f.size, resourceId, true, TaskStatus::waiting);
    if (made.isFailure()) made.error()->raise();
    created.push_back(made.value());
    co_await setFileStatus(f.id, QStringLiteral("queued"));
  }

  std::set<qint64> queued = activeIndexes;
  for (const auto& f : toCreate) queued.insert(f.fileIndex);
  nlohmann::json queuedList = nlohmann::json::array();
  for (qint64 index : queued) queuedList.push_back(index);
  JsonMap data{{"resourceId", resourceId},
               {"files", qint64(created.size())},
               {"skippedDownloaded", qint64(selection.alreadyDownloaded.size())},
               {"activeTasks", active.value()},
               {"queuedFileIndexes", queuedList}};
  data["maxConcurrentTasks"] = maxConcurrent ? nlohmann::json(*maxConcurrent) : nlohmann::json();
  logger_.info(QStringLiteral("download tasks created"), data);
  co_return created;
}

QCoro::Task<Result<std::vector<Task>>> TaskService::createDownloadTasks(QStringList resourceFileIds,
                                                                        QString resourceId) {
  auto body = [this, resourceFileIds, resourceId]() -> QCoro::Task<std::vector<Task>> {
    std::vector<Task> created = co_await createTasksBody(resourceFileIds, resourceId);
    co_return created;
  };
  Result<std::vector<Task>> result = co_await runGuarded(body);
  if (result.isFailure()) {
    logger_.warning(QStringLiteral("create download task failed"), {{"resourceId", resourceId}}, result.error());
    try {
      result.error()->raise();
    } catch (...) {
      ErrorReporter::reportDownloadError(std::current_exception(), QStringLiteral("create"));
    }
  }
  co_return result;
}

void TaskService::forgetEngineHistory(const QString& taskId, const std::optional<QString>& engineTaskId,
                                      std::optional<qint64> fileIndex) {
  lastWritten_.remove(taskId);
  lastReassert_.remove(taskId);
  reassertAttempts_.remove(taskId);
  if (engineTaskId && fileIndex) speeds_.drop(*engineTaskId + QLatin1Char('#') + QString::number(*fileIndex));
}

void TaskService::forgetTorrentHistory(const QString& engineTaskId, const std::vector<Task>& rows) {
  for (const Task& t : rows) forgetEngineHistory(t.id, engineTaskId, t.fileIndex);
  lastRecheck_.remove(engineTaskId);
}

QCoro::Task<void> TaskService::removeEngineTask(QString engineTaskId, bool deleteFiles) {
  try {
    co_await engine_->removeTask(engineTaskId, deleteFiles);
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("engine task already gone while deleting"),
                 {{"reason", error.wireCode()}, {"deleteFiles", deleteFiles}});
  }
  notifyLimitCache(engineTaskId);
}

QCoro::Task<void> TaskService::detachEngineFile(QString engineTaskId, qint64 fileIndex) {
  try {
    co_await engine_->setFilePriority(engineTaskId, fileIndex, FilePriority::skip);
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("engine file detach skipped"), {{"taskId", engineTaskId}, {"reason", error.wireCode()}});
  }
}

QCoro::Task<void> TaskService::recheckAfterDataDelete(QString engineTaskId, QString taskId) {
  try {
    co_await engine_->recheckTask(engineTaskId);
    logger_.info(QStringLiteral("torrent recheck after data delete"), {{"taskId", taskId}, {"engineTaskId", engineTaskId}});
  } catch (const AppError& error) {
    logger_.info(QStringLiteral("recheck after data delete skipped"), {{"taskId", taskId}, {"engineTaskId", engineTaskId}},
                 error);
  }
}

QCoro::Task<bool> TaskService::siblingsHoldLocalFiles(std::vector<Task> rows, QString taskId) {
  for (const Task& t : rows) {
    if (t.id == taskId) continue;
    const Result<std::optional<LocalFile>> local = co_await localFiles_->findByResourceFile(t.resourceFileId);
    if (local.isSuccess() && local.value() && local.value()->exists) co_return true;
  }
  co_return false;
}

QCoro::Task<std::optional<QString>> TaskService::resolveFilePath(QString engineTaskId, std::optional<qint64> fileIndex) {
  if (!fileIndex) co_return std::nullopt;
  const QString folder = taskDirectory(engineTaskId);
  try {
    const std::optional<TorrentTaskSnapshot> snapshot = co_await engine_->getTaskSnapshot(engineTaskId);
    const TorrentFileProgress* entry = snapshot ? snapshot->fileEntry(*fileIndex) : nullptr;
    if (entry && !entry->localPath.isEmpty()) co_return QString(entry->localPath);
  } catch (const AppError&) {
    logger_.info(QStringLiteral("engine file path lookup skipped"), {{"taskId", engineTaskId}, {"fileIndex", *fileIndex}});
  }
  try {
    const std::vector<TorrentFileInfo> files = co_await engine_->getFiles(engineTaskId);
    for (const TorrentFileInfo& f : files) {
      if (f.fileIndex != *fileIndex || f.path.isEmpty()) continue;
      co_return resolveTaskFilePath(folder, f.path);
    }
  } catch (const AppError&) {
    logger_.info(QStringLiteral("engine file tree lookup skipped"), {{"taskId", engineTaskId}, {"fileIndex", *fileIndex}});
  }
  co_return std::nullopt;
}

void TaskService::deleteLocalFile(const QString& uriOrPath, const std::optional<QString>& engineTaskId) const {
  const QString path = StorageService::localPathFromUri(uriOrPath);
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  const QString entry = task_ops_detail::canonicalEntry(path);
  const QString downloads = task_ops_detail::canonicalFolder(storage_->downloadsDirectory().absolutePath());
  bool contained = task_ops_detail::isInside(entry, downloads);
  if (contained && engineTaskId && !engineTaskId->isEmpty()) {
    const QString taskFolder = task_ops_detail::canonicalFolder(taskDirectory(*engineTaskId));
    if (!taskFolder.isEmpty()) contained = task_ops_detail::isInside(entry, taskFolder);
  }
  if (!contained || (info.isDir() && !info.isSymLink())) {
    // A stored path that points elsewhere is never ours to delete; the task goes, the file stays.
    logger_.warning(QStringLiteral("local file outside the download folder left in place"), {{"path", path}});
    return;
  }
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(entry.toStdString()), error);
  if (error) {
    throw StorageError(QStringLiteral("删除本地文件失败：") + QString::fromStdString(error.message()),
                       JsonMap{{"path", path}});
  }
}

void TaskService::deleteTaskDirectory(const QString& folder) const {
  const QString path = StorageService::localPathFromUri(folder);
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  const QString entry = task_ops_detail::canonicalEntry(path);
  const QString downloads = task_ops_detail::canonicalFolder(storage_->downloadsDirectory().absolutePath());
  if (!task_ops_detail::isInside(entry, downloads)) {
    logger_.warning(QStringLiteral("task folder outside the download folder left in place"), {{"path", path}});
    return;
  }
  // remove_all unlinks links (the folder itself or anything inside) and never descends through them.
  std::error_code error;
  std::filesystem::remove_all(std::filesystem::path(entry.toStdString()), error);
  if (error) {
    throw StorageError(QStringLiteral("删除本机数据失败：") + QString::fromStdString(error.message()),
                       JsonMap{{"path", path}});
  }
}

QCoro::Task<void> TaskService::deleteTorrentData(QString engineTaskId, std::vector<Task> rows) {
  forgetTorrentHistory(engineTaskId, rows);
  co_await removeEngineTask(engineTaskId, false);
  deleteTaskDirectory(taskDirectory(engineTaskId));
  for (const Task& t : rows) {
    const Result<void> removed = co_await tasks_->deleteById(t.id);
    if (removed.isFailure()) removed.error()->raise();
    forgetEngineHistory(t.id, engineTaskId, t.fileIndex);
    const Result<void> local = co_await localFiles_->deleteByResourceFile(t.resourceFileId);
    if (local.isFailure()) local.error()->raise();
    co_await setFileStatus(t.resourceFileId, QStringLiteral("notDownloaded"));
  }
  logger_.info(QStringLiteral("torrent data deleted"), {{"engineTaskId", engineTaskId}, {"tasks", qint64(rows.size())}});
}

QCoro::Task<void> TaskService::deleteTaskBody(QString taskId, bool deleteFiles, bool deleteTorrentData) {
  const Result<std::optional<Task>> found = co_await tasks_->findById(taskId);
  if (found.isFailure()) found.error()->raise();
  if (!found.value()) co_return;
  const Task task = *found.value();
  const Result<std::optional<LocalFile>> localFound = co_await localFiles_->findByResourceFile(task.resourceFileId);
  const std::optional<LocalFile> local = localFound.isSuccess() ? localFound.value() : std::nullopt;

  std::optional<QString> enginePath;
  bool hasActiveSiblings = false;
  if (task.isSubmitted()) {
    const QString engineId = *task.engineTaskId;
    const Result<std::vector<Task>> listed = co_await tasks_->listByEngineTaskId(engineId);
    if (listed.isFailure()) listed.error()->raise();
    const std::vector<Task> rows = listed.value();
    if (deleteTorrentData) {
      co_await this->deleteTorrentData(engineId, rows);
      logger_.info(QStringLiteral("download task deleted"),
                   {{"taskId", taskId}, {"deleteFiles", deleteFiles}, {"deleteTorrentData", deleteTorrentData}});
      co_return;
    }
    if (deleteFiles && !(local && local->exists)) enginePath = co_await resolveFilePath(engineId, task.fileIndex);
    hasActiveSiblings = std::any_of(rows.begin(), rows.end(), [&task](const Task& t) {
      return t.id != task.id && !task_ops_detail::finished(t.status);
    });
    if (!hasActiveSiblings) {
      forgetTorrentHistory(engineId, rows);
      const bool siblingCopies = co_await siblingsHoldLocalFiles(rows, task.id);
      co_await removeEngineTask(engineId, deleteFiles && !siblingCopies);
    } else if (task.fileIndex && (!task_ops_detail::finished(task.status) || deleteFiles)) {
      co_await detachEngineFile(engineId, *task.fileIndex);
    }
  }

  const Result<void> removed = co_await tasks_->deleteById(task.id);
  if (removed.isFailure()) removed.error()->raise();
  forgetEngineHistory(task.id, task.engineTaskId, task.fileIndex);

  if (deleteFiles) {
    const QString path = local && !local->localUri.isEmpty() ? local->localUri : enginePath.value_or(QString());
    if (!path.isEmpty()) deleteLocalFile(path, task.engineTaskId);
    const Result<void> forgotten = co_await localFiles_->deleteByResourceFile(task.resourceFileId);
    if (forgotten.isFailure()) forgotten.error()->raise();
    if (hasActiveSiblings && task.fileIndex) co_await recheckAfterDataDelete(*task.engineTaskId, task.id);
  }
  co_await setFileStatus(task.resourceFileId, QStringLiteral("notDownloaded"));
  logger_.info(QStringLiteral("download task deleted"),
               {{"taskId", taskId}, {"deleteFiles", deleteFiles}, {"deleteTorrentData", deleteTorrentData}});
}

QCoro::Task<Result<void>> TaskService::deleteTask(QString taskId, bool deleteFiles, bool deleteTorrentData) {
  auto body = [this, taskId, deleteFiles, deleteTorrentData]() -> QCoro::Task<void> {
    co_await deleteTaskBody(taskId, deleteFiles, deleteTorrentData);
  };
  const QString failureText = QStringLiteral("delete task failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await task_ops_detail::guarded(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<Task>> TaskService::redownloadTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<Task> {
    const Task task = co_await loadTask(taskId);
    if (!task.resourceId || task.resourceId->isEmpty()) task_ops_detail::fail("任务缺少资源信息，无法重新下载");
    const Result<void> deleted = co_await deleteTask(taskId, task.status == TaskStatus::completed, false);
    if (deleted.isFailure()) deleted.error()->raise();
    const QStringList chosen{task.resourceFileId};
    const QString resourceId = *task.resourceId;
    const Result<std::vector<Task>> created = co_await createDownloadTasks(chosen, resourceId);
    if (created.isFailure()) created.error()->raise();
    if (created.value().empty()) task_ops_detail::fail("重新下载失败：没有可重建的任务");
    const Task first = created.value().front();
    logger_.info(QStringLiteral("task re-download created"), {{"taskId", taskId}, {"newTaskId", first.id}});
    co_return first;
  };
  Result<Task> result = co_await runGuarded(body);
  if (result.isFailure()) logger_.warning(QStringLiteral("redownload failed"), {{"taskId", taskId}}, result.error());
  co_return result;
}

QCoro::Task<Result<void>> TaskService::setPinned(QString taskId, bool pinned) {
  auto body = [this, taskId, pinned]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    const Result<void> written = co_await tasks_->setPinned(pinned, task.id);
    if (written.isFailure()) written.error()->raise();
    logger_.info(QStringLiteral("task pinned updated"), {{"taskId", taskId}, {"pinned", pinned}});
  };
  const QString failureText = QStringLiteral("set task pinned failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await task_ops_detail::guarded(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::setUserRanks(std::vector<std::pair<QString, qint64>> ranks) {
  if (ranks.empty()) co_return Success();
  auto body = [this, ranks]() -> QCoro::Task<void> {
    const Result<void> written = co_await tasks_->setUserRanks(ranks);
    if (written.isFailure()) written.error()->raise();
  };
  const QString failureText = QStringLiteral("save queue order failed");
  const JsonMap data = JsonMap::object();
  Result<void> result = co_await task_ops_detail::guarded(&logger_, failureText, data, body);
  co_return result;
}

QCoro::Task<Result<void>> TaskService::requeueTask(QString taskId) {
  auto body = [this, taskId]() -> QCoro::Task<void> {
    const Task task = co_await loadTask(taskId);
    if (task_ops_detail::finished(task.status)) task_ops_detail::fail("任务已结束，不能继续");
    const Result<void> written = co_await tasks_->updateStatus(task.id, TaskStatus::waiting);
    if (written.isFailure()) written.error()->raise();
    co_await setFileStatus(task.resourceFileId, QStringLiteral("queued"));
  };
  const QString failureText = QStringLiteral("requeue task failed");
  const JsonMap data{{"taskId", taskId}};
  Result<void> result = co_await task_ops_detail::guarded(&logger_, failureText, data, body);
  co_return result;
}

}  // namespace ovra
