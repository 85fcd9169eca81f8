/*
 * Resolves the app's root folder once and hands out folders and file paths below it. initialize()
 * asks the root provider, creates the fixed sub-folders and keeps their absolute paths in
 * optionals; the folder accessors read those through require(), which throws while a value is
 * unset. The static helpers for file URIs use no instance state and work without initialize().
 */
#include "app/core/storage_service.h"

#include "app/core/app_error.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace ovra {

StorageService::StorageService() : StorageService(&StorageService::defaultRoot) {}

StorageService::StorageService(RootProvider rootProvider) : rootProvider_(std::move(rootProvider)) {}

QString StorageService::defaultRoot() {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (path.isEmpty()) {
    throw StorageError(QStringLiteral("无法确定应用数据目录"));
  }
  return path;
}

void StorageService::throwNotInitialized() {
  throw StorageError(QStringLiteral("StorageService 尚未初始化，请先调用 initialize()"));
}

QDir StorageService::require(const std::optional<QString> &path) const {
  if (!path) {
    throwNotInitialized();
  }
  return QDir(*path);
}

QDir StorageService::ensureDirectory(const QString &path) {
  QDir dir(path);
  // mkpath() also succeeds when the folder has appeared in the meantime, so another process
  // creating it first is no error. A plain file at this path makes exists() false and mkpath()
  // fail, which ends in the throw.
  if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) {
    throw StorageError(QStringLiteral("无法创建目录"), {{"path", dir.absolutePath()}});
  }
  return dir;
}

void StorageService::initialize() {
  if (root_) {
    return;
  }
  // A failing lookup leaves the root unset, so a later call tries again.
  const QString root = QDir(rootProvider_()).absolutePath();
  root_ = root;
  const QDir base(root);
  databaseDir_ = ensureDirectory(base.filePath(QStringLiteral("db"))).absolutePath();
  logsDir_ = ensureDirectory(base.filePath(QStringLiteral("logs"))).absolutePath();
  downloadsDir_ = ensureDirectory(base.filePath(QStringLiteral("downloads"))).absolutePath();
  // Created only; its path is kept in no member.
  ensureDirectory(base.filePath(QStringLiteral("vault")));
  logger_.info(QStringLiteral("storage initialized"), {{"root", QDir::toNativeSeparators(root)}});
}

QDir StorageService::rootDirectory() const { return require(root_); }
QDir StorageService::databaseDirectory() const { return require(databaseDir_); }
QDir StorageService::logsDirectory() const { return require(logsDir_); }
QDir StorageService::downloadsDirectory() const { return require(downloadsDir_); }

QDir StorageService::subtitlesDir() const { return QDir(require(root_).filePath(QStringLiteral("subtitles"))); }
QDir StorageService::subtitleMtDir() const { return QDir(require(root_).filePath(QStringLiteral("subtitle_mt"))); }

QString StorageService::taskDownloadDirectory(const QString &taskId) const {
  const QString id = taskId.trimmed();
  // The id becomes exactly one path component. " 42 " gives downloads/42, while ".." would name
  // the root itself and a separator would reach another level. This check comes before require(),
  // so a bad id is reported even when the service is not initialized.
  if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'\\')) {
    throw StorageError(QStringLiteral("任务标识不合法，无法确定下载目录"));
  }
  return require(downloadsDir_).filePath(id);
}

QString StorageService::localPathFromUri(const QString &uri) {
  if (uri.isEmpty()) return uri;
  if (uri.startsWith(QStringLiteral("file://"))) return QUrl(uri).toLocalFile();
  return uri;
}

bool StorageService::fileExists(const QString &uri) {
  const QString path = localPathFromUri(uri);
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.exists() && info.isFile();
}

std::optional<qint64> StorageService::fileSize(const QString &uri) {
  const QString path = localPathFromUri(uri);
  if (path.isEmpty()) return std::nullopt;
  const QFileInfo info(path);
  if (!info.exists() || !info.isFile()) return std::nullopt;
  // An empty file gives 0, which differs from none.
  return info.size();
}

}  // namespace ovra
