/*
 * Reads, names, deletes and compares subtitle files on disk. Reading checks existence and size
 * before loading, then decodes the bytes, and its failures are thrown as StorageError, while
 * deletion reports failure through its return value. The test for the app's own export combines a
 * name match with a check supplied by the caller.
 */
#include "app/subtitles/domain/subtitle_files.h"

#include "app/core/app_error.h"
#include "app/subtitles/domain/subtitle_language.h"
#include "app/subtitles/domain/subtitle_text_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <filesystem>
#include <system_error>

namespace ovra {

namespace {

[[noreturn]] void throwReadError(const QString &message, const QString &path) {
  throw StorageError(message, JsonMap{{"path", path.toStdString()}});
}

}  // namespace

QString readSubtitleTextNow(const QString &path) {
  const QFileInfo info(path);
  // exists() follows links, so a link whose target is gone is reported as missing.
  if (!info.exists()) {
    throwReadError(QStringLiteral("字幕文件不存在"), path);
  }
  if (info.size() > kMaxSubtitleFileBytes) {
    throwReadError(QStringLiteral("字幕文件过大，无法读取"), path);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throwReadError(QStringLiteral("字幕文件无法读取"), path);
  }
  // Read at most one byte past the limit: a file that grew after the size check is refused too.
  const QByteArray bytes = file.read(kMaxSubtitleFileBytes + 1);
  if (bytes.size() > kMaxSubtitleFileBytes) {
    throwReadError(QStringLiteral("字幕文件过大，无法读取"), path);
  }
  // A read can fail midway and still return bytes, so the error is checked before a partial file
  // is decoded.
  if (file.error() != QFileDevice::NoError) {
    throwReadError(QStringLiteral("字幕文件无法读取"), path);
  }
  return decodeSubtitleBytes(bytes);
}

QString decodeSubtitleBytes(const QByteArray &bytes) {
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // next chunk.
  QStringDecoder utf8(QStringConverter::Utf8,
                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  // The conversion runs when the result is assigned to a QString, so hasError() must be asked
  // after this line. Latin-1 gives every byte a character, so the fallback can't fail.
  QString text = utf8.decode(bytes);
  if (utf8.hasError()) {
    return QString::fromLatin1(bytes);
  }
  return text;
}

// A StorageError thrown inside the coroutine reaches the caller when the task is awaited.
QCoro::Task<QString> readSubtitleText(QString path) { co_return readSubtitleTextNow(path); }

QCoro::Task<QString> freeSubtitleCopyPath(QString folder, QString fileName) {
  // A dot in first place doesn't start an extension: ".srt" is all stem, and its next name is
  // ".srt (1)".
  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString ext = dot > 0 ? fileName.mid(dot) : QString();
  const QString stem = dot > 0 ? fileName.left(dot) : fileName;
  const QDir dir(folder);
  QString candidate = dir.filePath(fileName);
  // exists() is false for a broken link, so links are tested separately or their names would seem
  // free. The name is free only at the moment of the check; nothing reserves it.
  for (int n = 1; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++n) {
    candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext));
  }
  co_return candidate;
}

bool deleteSubtitleFile(const QString &path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path.toStdU16String());
  const fs::file_status status = fs::symlink_status(target, ec);
  if (ec) {
    // A missing path may also be reported through the error code, and that still counts as
    // deleted.
    return status.type() == fs::file_type::not_found;
  }
  if (status.type() == fs::file_type::not_found) {
    return true;
  }
  // fs::remove would delete an empty directory, so directories are refused first.
  if (status.type() == fs::file_type::directory) {
    return false;
  }
  fs::remove(target, ec);
  if (ec) {
    return false;
  }
  const fs::file_status after = fs::symlink_status(target, ec);
  return after.type() == fs::file_type::not_found;
}

bool isSameSubtitlePath(const QString &a, const QString &b) {
  // Two empty paths would compare equal below, but they name no file.
  if (a.isEmpty() || b.isEmpty()) {
    return false;
  }
#ifdef Q_OS_WIN
  return QDir::cleanPath(QDir::fromNativeSeparators(a))
             .compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), Qt::CaseInsensitive) == 0;
#else
  // Cleaning works on the text alone, so a link and its target remain different paths.
  return QDir::cleanPath(a) == QDir::cleanPath(b);
#endif
}

bool isOwnChineseExport(const QString &subtitlePath, const QString &videoPath, const OwnExportCheck &isOwnExport) {
  if (subtitlePath.isEmpty() || videoPath.isEmpty() || !isOwnExport) {
    return false;
  }
  const QString name = QFileInfo(subtitlePath).fileName();
  const QString exportName = zhSrtFileName(videoPath);
  const QString stem = exportName.chopped(QStringLiteral(".zh.srt").size());
  static const QRegularExpression numbered(QStringLiteral("^ \\(\\d+\\)\\.zh\\.srt$"));
  // Takes the path beside the video, the plain export name in any folder, or that name with a
  // number. For the export name "Movie.zh.srt" the stem is "Movie", and "Movie (2).zh.srt" leaves
  // " (2).zh.srt" for the pattern.
  const bool named = isSameSubtitlePath(subtitlePath, zhSrtPathBesideVideo(videoPath)) || name == exportName ||
                     (name.startsWith(stem) && numbered.match(name.mid(stem.size())).hasMatch());
  // The caller's check runs only once the name fits.
  return named && isOwnExport(subtitlePath);
}

}  // namespace ovra
