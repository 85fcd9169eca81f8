#pragma once
// The value sets of resources and their files. Each value is stored and sent by its name; a name the
// app does not know reads as the set's fallback (ready, notDownloaded, other).

#include <QString>

#include <optional>

namespace ovra {

enum class ResourceStatus { parsing, ready, failed, deleted };
enum class FileDownloadStatus { notDownloaded, queued, downloading, paused, completed, failed };
enum class ResourceMediaType { video, audio, image, subtitle, document, archive, other };
enum class ResourceFileAvailability { openLocal, download };

QString nameOf(ResourceStatus value);
QString nameOf(FileDownloadStatus value);
QString nameOf(ResourceMediaType value);
// "ResourceStatus.ready", as logs print a value.
QString toString(ResourceStatus value);
QString toString(FileDownloadStatus value);
QString toString(ResourceMediaType value);

ResourceStatus resourceStatusFromName(const std::optional<QString> &name);
FileDownloadStatus fileDownloadStatusFromName(const std::optional<QString> &name);
ResourceMediaType resourceMediaTypeFromName(const std::optional<QString> &name);
// The kind of a file by its extension (case and one dot ignored), else by its MIME type.
ResourceMediaType resourceMediaTypeFromExtension(const QString &extension,
                                                 const std::optional<QString> &mimeType = std::nullopt);

// The last segment of a path inside a torrent; "/" and "\" both separate segments.
QString fileNameOfPath(const QString &path);
// The part of a file name after its last dot, case kept; empty without a dot.
QString fileExtensionOfName(const QString &name);

}  // namespace ovra
