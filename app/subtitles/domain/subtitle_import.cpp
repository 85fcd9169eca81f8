/*
 * Takes a file chosen through the picker, checks it and copies it into the destination folder.
 * Cancelling is a success without a value. Wrong types and vanished files return their own
 * message, while anything thrown is caught and returned as one general failure that keeps the
 * exception as its cause.
 */
#include "app/subtitles/domain/subtitle_import.h"

#include "app/core/app_error.h"
#include "app/subtitles/domain/subtitle_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ovra {

namespace {

const QStringList kImportExtensions{QStringLiteral("srt"), QStringLiteral("ass"), QStringLiteral("ssa"),
                                    QStringLiteral("vtt"), QStringLiteral("sub")};

// Must agree with the file system, or a file already in the folder would be copied again or a
// different one taken for it.
Qt::CaseSensitivity platformCase() {
#ifdef Q_OS_WIN
  return Qt::CaseInsensitive;
#else
  return Qt::CaseSensitive;
#endif
}

QString importExtension(const QString &fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > 0 ? fileName.mid(dot + 1).toLower() : QString();
}

Failure importFailure(const QString &message, std::exception_ptr cause = nullptr) {
  return Failure(std::make_shared<FileOpenError>(message, JsonMap(), std::move(cause)));
}

}  // namespace

// The picker is held by reference while the task waits for the user, so it must outlive the task.
QCoro::Task<Result<std::optional<ImportedSubtitle>>> importLocalSubtitle(QString destination,
                                                                         SubtitleFilePicker &picker) {
  try {
    const std::optional<QString> picked = co_await picker.pickSubtitleFile();
    if (!picked) {
      co_return Success(std::optional<ImportedSubtitle>());
    }
    const QFileInfo source(*picked);
    const QString name = source.fileName();
    if (!kImportExtensions.contains(importExtension(name))) {
      co_return importFailure(QStringLiteral("只支持 SRT、ASS、SSA、VTT、SUB 字幕文件"));
    }
    if (!source.exists()) {
      co_return importFailure(QStringLiteral("选中的字幕文件已经不存在"));
    }
    if (!QDir().mkpath(destination)) {
      throw StorageError(QStringLiteral("无法创建字幕文件夹"));
    }
    const QString sourcePath = QDir::cleanPath(source.absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(QDir(destination).filePath(name)).absoluteFilePath());
    // Tested before a free name is sought, since the file itself occupies its name and would be
    // duplicated as "name (1)".
    if (sourcePath.compare(target, platformCase()) == 0) {
      co_return Success(std::optional<ImportedSubtitle>(ImportedSubtitle{target, name}));
    }
    const QString copyPath = co_await freeSubtitleCopyPath(destination, name);
    // QFile::copy refuses to overwrite, so a file that took the name in the meantime makes the
    // copy fail and stays intact.
    if (!QFile::copy(sourcePath, copyPath)) {
      throw StorageError(QStringLiteral("复制字幕文件失败"));
    }
    co_return Success(std::optional<ImportedSubtitle>(ImportedSubtitle{copyPath, name}));
  } catch (...) {
    co_return importFailure(QStringLiteral("选择字幕文件失败"), std::current_exception());
  }
}

}  // namespace ovra
