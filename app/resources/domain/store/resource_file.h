#pragma once
// One file of a resource, and a resource with its files.

#include "app/data/tables/resource_files_table.h"
#include "app/resources/domain/store/resource.h"

#include <vector>

namespace ovra {

struct ResourceFile {
  QString id;  // the resource id when the row was written, "_", the file index; never rewritten
  QString resourceId;
  qint64 fileIndex = 0;
  QString path;  // inside the torrent
  QString name;  // last segment of the path
  qint64 size = 0;
  QString fileExtension;
  QString mimeType;
  ResourceMediaType mediaType = ResourceMediaType::other;
  FileDownloadStatus downloadStatus = FileDownloadStatus::notDownloaded;
  std::optional<QString> subtitleLanguage;

  bool operator==(const ResourceFile &) const = default;
  // ResourceFile(<id>, <path>, <status name>)
  QString toString() const;
  nlohmann::ordered_json toJson() const;
  // Every column; created_at and updated_at are the time of writing.
  db::ResourceFilesCompanion toCompanion(const QDateTime &now) const;
  static ResourceFile fromRow(const db::ResourceFileRow &row);
  // A file of the torrent as a new row of a resource: name, extension and kind derived from the path.
  static ResourceFile forTorrentFile(const QString &resourceId, qint64 fileIndex, const QString &path, qint64 size,
                                     const std::optional<QString> &mimeType);
};

struct ResourceDetail {
  Resource resource;
  std::vector<ResourceFile> files;  // file index ascending

  bool operator==(const ResourceDetail &) const = default;
  qsizetype downloadedCount() const;
  // ResourceDetail(<id>, files: <n>, downloaded: <n>)
  QString toString() const;
};

}  // namespace ovra
