/*
 * Converts the files of a resource between memory, JSON and database rows, and builds new entries
 * from a torrent's file list. A new file starts in forTorrentFile, is stored through toCompanion
 * and comes back through fromRow. ResourceDetail only counts over its files and keeps no separate
 * tally that could go stale.
 */
#include "app/resources/domain/store/resource_file.h"

#include <algorithm>

namespace ovra {

QString ResourceFile::toString() const {
  // All three values go into one arg call, so a path that itself contains "%3" is not taken for a
  // placeholder.
  return QStringLiteral("ResourceFile(%1, %2, %3)").arg(id, path, nameOf(downloadStatus));
}

nlohmann::ordered_json ResourceFile::toJson() const {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = id;
  out["resourceId"] = resourceId;
  out["fileIndex"] = fileIndex;
  out["path"] = path;
  out["name"] = name;
  out["size"] = size;
  out["extension"] = fileExtension;
  out["mimeType"] = mimeType;
  out["mediaType"] = nameOf(mediaType);
  out["downloadStatus"] = nameOf(downloadStatus);
  out["subtitleLanguage"] =
      subtitleLanguage ? nlohmann::ordered_json(*subtitleLanguage) : nlohmann::ordered_json(nullptr);
  return out;
}

// A ResourceFile carries no times of its own, so the caller supplies one; passing the same value
// for a whole batch gives its rows equal times.
db::ResourceFilesCompanion ResourceFile::toCompanion(const QDateTime &now) const {
  db::ResourceFilesCompanion c;
  c.id = id;
  c.resourceId = resourceId;
  c.fileIndex = fileIndex;
  c.path = path;
  c.name = name;
  c.size = size;
  c.fileExtension = fileExtension;
  c.mimeType = mimeType;
  c.mediaType = nameOf(mediaType);
  c.subtitleLanguage = subtitleLanguage;
  c.downloadStatus = nameOf(downloadStatus);
  c.createdAt = now.toUTC();
  c.updatedAt = now.toUTC();
  return c;
}

ResourceFile ResourceFile::fromRow(const db::ResourceFileRow &row) {
  ResourceFile f;
  f.id = row.id;
  f.resourceId = row.resourceId;
  f.fileIndex = row.fileIndex;
  f.path = row.path;
  f.name = row.name;
  f.size = row.size;
  f.fileExtension = row.fileExtension;
  f.mimeType = row.mimeType;
  f.mediaType = resourceMediaTypeFromName(row.mediaType);
  f.downloadStatus = fileDownloadStatusFromName(row.downloadStatus);
  f.subtitleLanguage = row.subtitleLanguage;
  return f;
}

ResourceFile ResourceFile::forTorrentFile(const QString &resourceId, qint64 fileIndex, const QString &path, qint64 size,
                                          const std::optional<QString> &mimeType) {
  ResourceFile f;
  // Resource "r1" with file index 3 gives "r1_3". The id is unique only as long as the index is
  // unique within the resource.
  f.id = resourceId + u'_' + QString::number(fileIndex);
  f.resourceId = resourceId;
  f.fileIndex = fileIndex;
  f.path = path;
  f.name = fileNameOfPath(path);
  f.size = size;
  // The extension is taken from the name set just above, so the name has to be filled in first.
  f.fileExtension = fileExtensionOfName(f.name);
  f.mimeType = mimeType.value_or(QString());
  // The classifier gets the original optional, which still tells a missing MIME type from an empty
  // one; the stored field does not. Download status and subtitle language keep their defaults.
  f.mediaType = resourceMediaTypeFromExtension(f.fileExtension, mimeType);
  return f;
}

qsizetype ResourceDetail::downloadedCount() const {
  return std::count_if(files.begin(), files.end(),
                       [](const ResourceFile &f) { return f.downloadStatus == FileDownloadStatus::completed; });
}

QString ResourceDetail::toString() const {
  return QStringLiteral("ResourceDetail(%1, files: %2, downloaded: %3)")
      .arg(resource.id)
      .arg(files.size())
      .arg(downloadedCount());
}

}  // namespace ovra
