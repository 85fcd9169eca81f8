/*
 * Works out where a torrent's file lies on disk and deletes downloaded files or a task's whole
 * folder, but only inside the downloads folder. Lookup asks the engine for a path first and
 * otherwise builds one from the torrent's file tree by text rules alone. Deletion compares real
 * paths: the parent folder is resolved through links while the last segment is kept, so a link is
 * judged by where it sits, not by its target. Paths outside are logged and left; a failed removal
 * raises StorageError.
 */
#include "app/downloads/domain/service/task_local_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

namespace ovra {

namespace task_files_detail {

// The canonical form of a path's folder joined with its own last segment: a link stays the link.
QString canonicalEntry(const QString &path) {
  // Empty when the parent folder does not exist, which isInside then treats as not contained.
  const QFileInfo info(path);
  const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (parent.isEmpty()) return {};
  return parent + QLatin1Char('/') + info.fileName();
}

// Compares text only, so both paths must already be in the same clean or canonical form. The added
// slash keeps "/dl2/a" from counting as inside "/dl", and the folder itself is not inside itself.
bool isInside(const QString &path, const QString &folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return path.startsWith(base) && path.size() > base.size();
}

QString canonicalFolder(const QString &folder) { return QFileInfo(folder).canonicalFilePath(); }

}  // namespace task_files_detail

// Leading separators are dropped, so "/Show/a.mkv" under "/dl/t1" gives "/dl/t1/Show/a.mkv". An
// empty segment, as in "a//b", or a ".." rejects the whole path instead of being normalised. The
// file need not exist.
std::optional<QString> resolveTaskFilePath(const QString &taskFolder, const QString &pathInTorrent) {
  static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
  QString rest = pathInTorrent;
  while (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\'))) rest.remove(0, 1);
  if (rest.isEmpty() || taskFolder.isEmpty()) return std::nullopt;
  const QStringList segments = rest.split(QRegularExpression(QStringLiteral("[/\\\\]")));
  for (const QString &segment : segments) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
        drive.match(segment).hasMatch() || segment.contains(QChar(0))) {
      return std::nullopt;
    }
  }
  const QString folder = QDir::cleanPath(taskFolder);
  const QString joined = QDir::cleanPath(folder + QLatin1Char('/') + segments.join(QLatin1Char('/')));
  if (!task_files_detail::isInside(joined, folder)) return std::nullopt;
  return joined;
}

// An AppError from either engine call is logged and counts as no answer, so a failed snapshot
// still leads to the file tree; other exceptions pass through.
QCoro::Task<std::optional<QString>> TaskLocalFiles::resolveFilePath(QString engineTaskId,
                                                                    std::optional<qint64> fileIndex) {
  if (!fileIndex) co_return std::nullopt;
  const QString folder = c_.taskDirectory(engineTaskId);
  try {
    const std::optional<TorrentTaskSnapshot> snapshot = co_await c_.engine->getTaskSnapshot(engineTaskId);
    const TorrentFileProgress *entry = snapshot ? snapshot->fileEntry(*fileIndex) : nullptr;
    if (entry && !entry->localPath.isEmpty()) co_return QString(entry->localPath);
  } catch (const AppError &) {
    c_.logger.info(QStringLiteral("engine file path lookup skipped"),
                   {{"taskId", engineTaskId}, {"fileIndex", *fileIndex}});
  }
  try {
    const std::vector<TorrentFileInfo> files = co_await c_.engine->getFiles(engineTaskId);
    for (const TorrentFileInfo &f : files) {
      if (f.fileIndex != *fileIndex || f.path.isEmpty()) continue;
      // The first entry with this index and a path settles the result, even when its path is
      // rejected.
      co_return resolveTaskFilePath(folder, f.path);
    }
  } catch (const AppError &) {
    c_.logger.info(QStringLiteral("engine file tree lookup skipped"),
                   {{"taskId", engineTaskId}, {"fileIndex", *fileIndex}});
  }
  co_return std::nullopt;
}

void TaskLocalFiles::deleteLocalFile(const QString &uriOrPath, const std::optional<QString> &engineTaskId) const {
  const QString path = StorageService::localPathFromUri(uriOrPath);
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  // exists() follows links, so a dangling link needs the second test to be removed at all. A file
  // already gone counts as deleted.
  if (!info.exists() && !info.isSymLink()) return;
  const QString entry = task_files_detail::canonicalEntry(path);
  const QString downloads = task_files_detail::canonicalFolder(c_.storage->downloadsDirectory().absolutePath());
  bool contained = task_files_detail::isInside(entry, downloads);
  if (contained && engineTaskId && !engineTaskId->isEmpty()) {
    const QString taskFolder = task_files_detail::canonicalFolder(c_.taskDirectory(*engineTaskId));
    // When the task's folder cannot be resolved, the downloads folder check stands alone.
    if (!taskFolder.isEmpty()) contained = task_files_detail::isInside(entry, taskFolder);
  }
  // A real directory is refused here, but a link to one passes, since removing it only unlinks it.
  if (!contained || (info.isDir() && !info.isSymLink())) {
    // A stored path that points elsewhere is never ours to delete; the task goes, the file stays.
    c_.logger.warning(QStringLiteral("local file outside the download folder left in place"), {{"path", path}});
    return;
  }
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(entry.toStdString()), error);
  if (error) {
    throw StorageError(QStringLiteral("删除本地文件失败：") + QString::fromStdString(error.message()),
                       JsonMap{{"path", path}});
  }
}

void TaskLocalFiles::deleteTaskDirectory(const QString &folder) const {
  const QString path = StorageService::localPathFromUri(folder);
  if (path.isEmpty()) return;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  const QString entry = task_files_detail::canonicalEntry(path);
  const QString downloads = task_files_detail::canonicalFolder(c_.storage->downloadsDirectory().absolutePath());
  // The downloads folder itself fails this test too, so it cannot be removed as a task folder.
  if (!task_files_detail::isInside(entry, downloads)) {
    c_.logger.warning(QStringLiteral("task folder outside the download folder left in place"), {{"path", path}});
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

}  // namespace ovra
