#pragma once

#include "app/player/subtitles/subtitle_track.h"

#include <QString>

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

// Whether a subtitle file is the app's own Chinese export for a video: the video's name with ".zh.srt"
// beside it. One rule for the translation source and the delete flow.
bool isOwnChineseExport(const QString &subtitlePath, const QString &videoPath);

}  // namespace ovra
