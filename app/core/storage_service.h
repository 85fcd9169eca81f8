#pragma once

#include "app/core/app_logger.h"

#include <QDir>
#include <QString>

#include <functional>
#include <optional>

namespace ovra {

// The layout of the app's files on disk: one root (the per-user application-data folder) and fixed
// sub-folders below it. Accessors throw StorageError until initialize() has run.
class StorageService {
 public:
  // Gives the root folder; throws when the platform has none. Tests pass a temporary folder.
  using RootProvider = std::function<QString()>;

  StorageService();
  explicit StorageService(RootProvider rootProvider);

  // Once per service: the root and the folders db, logs, downloads and vault (created when missing),
  // then "storage initialized" {"root"}. A later call returns at once. Throws StorageError when a
  // folder cannot be made, or whatever the root provider throws.
  void initialize();
  bool isInitialized() const { return root_.has_value(); }

  QDir rootDirectory() const;
  QDir root() const { return rootDirectory(); }
  QDir databaseDirectory() const;
  QDir logsDirectory() const;
  QDir downloadsDirectory() const;
  // root/subtitles and root/subtitle_mt, not created here.
  QDir subtitlesDir() const;
  QDir subtitleMtDir() const;
  // The download folder of one engine task (not created here). The id is trimmed and must not be empty,
  // "." or "..", nor hold a path separator.
  QString taskDownloadDirectory(const QString &taskId) const;

  // The folder at path, created with its parents when missing.
  static QDir ensureDirectory(const QString &path);

  // The platform's application-data folder of this app.
  static QString defaultRoot();

  // Local files as the engine reports them: a plain path or a "file://" URI. The empty text stays empty.
  static QString localPathFromUri(const QString &uri);
  // Whether a file (not a folder) is at the uri's path; false for an empty path.
  static bool fileExists(const QString &uri);
  // The length of the file at the uri's path, or none when no file is there.
  static std::optional<qint64> fileSize(const QString &uri);

 private:
  [[noreturn]] static void throwNotInitialized();
  QDir require(const std::optional<QString> &path) const;

  AppLogger logger_{QStringLiteral("storage.service")};
  RootProvider rootProvider_;
  std::optional<QString> root_;
  std::optional<QString> databaseDir_;
  std::optional<QString> logsDir_;
  std::optional<QString> downloadsDir_;
};

}  // namespace ovra
