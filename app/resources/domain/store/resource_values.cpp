/*
 * Turns the value sets into names and back, and works out a file's kind from its extension or MIME
 * type. Names come from tables indexed by the enum's number, and reading a name searches the same
 * table, so both directions agree. Unknown input gives a fallback rather than an error. For the
 * path "a/b.MKV", fileNameOfPath gives "b.MKV", fileExtensionOfName gives "MKV", and the media
 * type lookup lowers the case and answers video.
 */
#include "app/resources/domain/store/resource_values.h"

#include <QStringList>

#include <array>
#include <utility>

namespace ovra {

namespace {

// Each of these tables follows the order of its enum in the header. A value inserted or moved on
// one side only would shift the names after it, and stored names would read back as other values.
const std::array<const char *, 4> kResourceStatusNames{"parsing", "ready", "failed", "deleted"};
const std::array<const char *, 6> kFileDownloadStatusNames{"notDownloaded", "queued",    "downloading",
                                                           "paused",        "completed", "failed"};
const std::array<const char *, 7> kMediaTypeNames{"video",    "audio",   "image", "subtitle",
                                                  "document", "archive", "other"};

// The match is exact and case matters: "paused" is found at index 3 and becomes
// FileDownloadStatus::paused, while "Paused" gives the fallback.
template <class E, size_t N>
E valueFromName(const std::array<const char *, N> &names, const std::optional<QString> &name, E fallback) {
  if (!name || name->isEmpty()) return fallback;
  for (size_t i = 0; i < N; ++i) {
    if (*name == QLatin1String(names[i])) return E(i);
  }
  return fallback;
}

// Checked in this order: the first list holding the extension decides.
const std::array<std::pair<ResourceMediaType, const char *>, 6> kExtensionLists{{
    {ResourceMediaType::video, "mp4 mkv avi mov wmv flv webm m4v mpg mpeg ts m2ts rmvb 3gp"},
    {ResourceMediaType::audio, "mp3 flac wav aac m4a ogg ape wma opus"},
    {ResourceMediaType::subtitle, "srt ass ssa vtt sub idx smi"},
    {ResourceMediaType::image, "jpg jpeg png gif webp bmp heic"},
    {ResourceMediaType::archive, "zip rar 7z tar gz bz2 xz iso"},
    {ResourceMediaType::document, "txt pdf epub mobi doc docx xls xlsx ppt pptx nfo"},
}};

}  // namespace

QString nameOf(ResourceStatus value) { return QLatin1String(kResourceStatusNames[size_t(value)]); }
QString nameOf(FileDownloadStatus value) { return QLatin1String(kFileDownloadStatusNames[size_t(value)]); }
QString nameOf(ResourceMediaType value) { return QLatin1String(kMediaTypeNames[size_t(value)]); }

QString toString(ResourceStatus value) { return QStringLiteral("ResourceStatus.") + nameOf(value); }
QString toString(FileDownloadStatus value) { return QStringLiteral("FileDownloadStatus.") + nameOf(value); }
QString toString(ResourceMediaType value) { return QStringLiteral("ResourceMediaType.") + nameOf(value); }

ResourceStatus resourceStatusFromName(const std::optional<QString> &name) {
  return valueFromName(kResourceStatusNames, name, ResourceStatus::ready);
}

FileDownloadStatus fileDownloadStatusFromName(const std::optional<QString> &name) {
  return valueFromName(kFileDownloadStatusNames, name, FileDownloadStatus::notDownloaded);
}

ResourceMediaType resourceMediaTypeFromName(const std::optional<QString> &name) {
  return valueFromName(kMediaTypeNames, name, ResourceMediaType::other);
}

ResourceMediaType resourceMediaTypeFromExtension(const QString &extension, const std::optional<QString> &mimeType) {
  QString ext = extension.toLower();
  // Takes out the first dot wherever it stands: ".mkv" becomes "mkv", but "tar.gz" becomes
  // "targz", which is in no list and leaves the choice to the MIME type.
  if (const qsizetype dot = ext.indexOf(u'.'); dot >= 0) ext.remove(dot, 1);
  if (!ext.isEmpty()) {
    for (const auto &[type, list] : kExtensionLists) {
      // Splitting makes this a whole-word match; a search in the plain string would find "p3"
      // inside "mp3".
      if (QString::fromLatin1(list).split(u' ').contains(ext)) return type;
    }
  }
  const QString mime = mimeType.value_or(QString()).toLower();
  if (mime.startsWith(QStringLiteral("video/"))) return ResourceMediaType::video;
  if (mime.startsWith(QStringLiteral("audio/"))) return ResourceMediaType::audio;
  if (mime.startsWith(QStringLiteral("image/"))) return ResourceMediaType::image;
  if (mime.startsWith(QStringLiteral("text/"))) return ResourceMediaType::document;
  return ResourceMediaType::other;
}

QString fileNameOfPath(const QString &path) {
  // lastIndexOf gives -1 without a separator, so the name starts at 0 and is the whole path; a
  // path ending in a separator gives an empty name.
  const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
  return path.mid(cut + 1);
}

QString fileExtensionOfName(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1);
}

}  // namespace ovra
