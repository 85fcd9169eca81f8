#pragma once
// How tasks and their failures read to the user: speeds, short and long failure texts, the advice for
// a failure, and which file formats the in-app player takes. Pure functions without state.

#include "app/core/app_error.h"
#include "app/downloads/domain/tasks/task.h"

#include <QString>

#include <exception>
#include <optional>

namespace ovra {

// "1.5 KB/s": the byte count's text followed by "/s".
QString formatSpeed(qint64 bytesPerSecond);

// A one-line label for the failure of a task ("网络不可用", "可重新下载" ...).
QString taskErrorShortLabel(const Task &task);
// The full sentence for the failure of a task.
QString taskFailureText(const Task &task);
// What the user can do about a failure; none for kinds without advice.
std::optional<QString> errorAdviceText(const AppError &error);
std::optional<QString> errorAdviceText(const std::exception_ptr &thrown);
// The toast text of a failed action: the user text, then "。" and the advice when there is one.
QString failureToastText(const AppErrorPtr &error);

// The text after the last "."; empty without a "." or when the "." is the last character.
QString fileExtension(const QString &fileName);
// Lower-cased, surrounding blanks trimmed, its first "." removed.
QString normalizedExtension(const QString &extension);
// mp4 and mkv video, mp3 audio.
bool isInAppPlayable(const QString &extension);
bool isInAppPlayableName(const QString &fileName);
QString unsupportedFormatText(const QString &extension);

}  // namespace ovra
