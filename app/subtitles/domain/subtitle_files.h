#pragma once

#include "app/subtitles/domain/subtitle_track.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace ovra {

// The largest subtitle file read into memory. A torrent can ship a gigabyte ".srt"; reading it whole
// would end the process, so anything larger is refused before a byte is read.
inline constexpr qint64 kMaxSubtitleFileBytes = 64LL * 1024 * 1024;

// The whole file as text: UTF-8 (a byte-order mark stays as U+FEFF), or Latin-1 when the bytes are not
// valid UTF-8. A missing, unreadable or oversized file raises a StorageError.
QCoro::Task<QString> readSubtitleText(QString path);
QString readSubtitleTextNow(const QString &path);
// The decoding step of readSubtitleText on bytes already read.
QString decodeSubtitleBytes(const QByteArray &bytes);

// The first free name for a copy: "Movie.SRT", then "Movie (1).SRT", "Movie (2).SRT" and so on.
QCoro::Task<QString> freeSubtitleCopyPath(QString folder, QString fileName);

// Removes the file (a link itself, never its target; never truncated first). True when nothing is at the
// path afterwards, false on any error.
bool deleteSubtitleFile(const QString &path);

// Two paths name the same file by this platform's rules: equal after cleaning, letter case ignored only
// where the file system ignores it.
bool isSameSubtitlePath(const QString &a, const QString &b);

// Whether the app wrote a file and it still holds what was written (the AI subtitles' export record).
using OwnExportCheck = std::function<bool(const QString &path)>;
// Whether a subtitle file is the app's own Chinese export for a video: named as the video's export
// ("<video>.zh.srt", or "<video> (n).zh.srt" where the subtitles folder took it) and, by the export
// record, written by the app and unchanged since. A user's file of that name is never the app's. One rule
// for the translation source and the delete flow; without a check nothing is the app's.
bool isOwnChineseExport(const QString &subtitlePath, const QString &videoPath, const OwnExportCheck &isOwnExport);

}  // namespace ovra
