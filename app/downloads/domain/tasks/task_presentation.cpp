/*
 * Chooses the user-facing texts for tasks and failures and decides by extension what the in-app
 * player takes. A task carries its failure as a stored code, which is turned into an AppErrorCode
 * before a label or sentence is chosen; advice is chosen from the AppError itself. The format
 * checks pass through normalizedExtension, so case, blanks and a leading dot do not affect the
 * answer.
 */
#include "app/downloads/domain/tasks/task_presentation.h"

#include "app/core/format.h"
#include "app/core/user_messages.h"

namespace ovra {

QString formatSpeed(qint64 bytesPerSecond) { return Format::bytes(bytesPerSecond) + QStringLiteral("/s"); }

// Groups related codes under one label, for instance the three network codes. A code without its
// own case gets the default label, so a new AppErrorCode needs a case here only if that label does
// not fit.
QString taskErrorShortLabel(const Task &task) {
  switch (appErrorCodeFromCode(task.errorCode)) {
    case AppErrorCode::taskDownloadStalled:
      return QStringLiteral("长时间无进度");
    case AppErrorCode::networkOffline:
    case AppErrorCode::networkTimeout:
    case AppErrorCode::networkUnreachable:
      return QStringLiteral("网络不可用");
    case AppErrorCode::torrentMetadataFailed:
    case AppErrorCode::torrentMetadataTimeout:
      return QStringLiteral("资源无响应");
    case AppErrorCode::torrentEngineUnavailable:
    case AppErrorCode::nativeChannelFailure:
      return QStringLiteral("下载服务异常");
    case AppErrorCode::storageFailure:
      return QStringLiteral("存储不可用");
    case AppErrorCode::capacityExceeded:
      return QStringLiteral("容量不足");
    default:
      return QStringLiteral("可重新下载");
  }
}

// A failed task without a code gets a fixed sentence, since there is nothing to look up. Otherwise
// an AppError is built from the code, with the raw code text as its second argument, so that tasks
// share their wording with other errors.
QString taskFailureText(const Task &task) {
  if (!task.errorCode || task.errorCode->isEmpty()) return QStringLiteral("未知错误，可以重新下载");
  const AppErrorPtr error = AppError::create(appErrorCodeFromCode(task.errorCode), *task.errorCode);
  return userMessageFor(*error);
}

// Callers must handle nullopt: it is the answer for every code not listed here, and
// failureToastText then leaves the advice out.
std::optional<QString> errorAdviceText(const AppError &error) {
  switch (error.code()) {
    case AppErrorCode::networkOffline:
    case AppErrorCode::networkTimeout:
    case AppErrorCode::networkUnreachable:
    case AppErrorCode::serverError:
      return QStringLiteral("网络只影响账号与资源信息的同步；已经下载到本机的文件不受影响，可以稍后重试。");
    case AppErrorCode::storageFailure:
      return QStringLiteral("请在系统设置中允许应用使用存储空间，或清理出足够空间后重试。");
    case AppErrorCode::databaseFailure:
      return QStringLiteral("本机数据读写异常，重启应用后重试；已下载的文件不会被删除。");
    case AppErrorCode::concurrencyLimitReached:
      return QStringLiteral("在传输页暂停其他任务，或在设置里调整同时下载文件数。");
    case AppErrorCode::invalidMagnet:
    case AppErrorCode::torrentMetadataFailed:
      return QStringLiteral(
          "确认链接以 magnet:?xt=urn:btih: 开头，且 info-hash 完整（40 位十六进制或 32 位 Base32）。");
    case AppErrorCode::torrentNotFound:
      return QStringLiteral("在传输页对任务选择「重新下载」即可恢复。");
    case AppErrorCode::torrentMetadataTimeout:
      return QStringLiteral("资源信息来自其他节点，网络受限时可能拉不到；换一个网络或稍后重试。");
    case AppErrorCode::torrentEngineUnavailable:
    case AppErrorCode::nativeChannelFailure:
      return QStringLiteral("下载内核未就绪，请稍后重试或重启应用。");
    case AppErrorCode::torrentTaskFailed:
      return QStringLiteral("可以在传输页对失败的任务选择「重新下载」。");
    case AppErrorCode::fileOpenUnavailable:
      return QStringLiteral("系统里没有能打开该类型的应用；可以先复制文件路径，再用其他应用打开。");
    case AppErrorCode::localFileMissing:
      return QStringLiteral("文件可能已被删除或移动；在资源文件夹里可以重新下载。");
    case AppErrorCode::playerUnsupported:
      return QStringLiteral("本阶段支持 mp4 / mkv 视频与 mp3 音频；其他格式可以下载后用系统应用打开。");
    case AppErrorCode::playerUnavailable:
    case AppErrorCode::playerFailed:
      return QStringLiteral("可以稍后重试，或先用系统应用打开本机文件。");
    case AppErrorCode::vaultPasswordInvalid:
      return QStringLiteral("密码由本机保存，忘记后只能重设（已加入保险箱的资源不会丢失）。");
    case AppErrorCode::unauthorized:
      return QStringLiteral("重新登录后会恢复账号、资源与任务列表；本机文件不受影响。");
    case AppErrorCode::authenticationRequired:
      return QStringLiteral("不登录也能在本机下载与播放；登录只用于同步账号、资源信息与任务列表。");
    default:
      return std::nullopt;
  }
}

// The converted error lives until the end of this expression, which is long enough because the
// returned text is a value of its own.
std::optional<QString> errorAdviceText(const std::exception_ptr &thrown) {
  return errorAdviceText(*AppError::from(thrown));
}

QString failureToastText(const AppErrorPtr &error) {
  const QString text = userMessageFor(error);
  // A null error is never dereferenced here; it just yields no advice.
  const auto advice = error ? errorAdviceText(*error) : std::nullopt;
  return advice ? text + QStringLiteral("。") + *advice : text;
}

// "a.tar.gz" gives "gz", ".mp4" gives "mp4" and "movie." gives an empty text. The case is kept.
QString fileExtension(const QString &fileName) {
  const auto dot = fileName.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || dot == fileName.size() - 1) return {};
  return fileName.mid(dot + 1);
}

// " .MP4 " becomes ".mp4", then "mp4". The second trim catches blanks that stood behind the dot,
// as in ". mp4". Only the first dot goes, so "tar.gz" becomes "targz".
QString normalizedExtension(const QString &extension) {
  QString text = extension.trimmed().toLower();
  const auto dot = text.indexOf(QLatin1Char('.'));
  if (dot >= 0) text.remove(dot, 1);
  return text.trimmed();
}

// An empty extension matches none of the three, so a name without one is not playable.
// unsupportedFormatText names the same formats in its sentence, so both must change together.
bool isInAppPlayable(const QString &extension) {
  const QString ext = normalizedExtension(extension);
  return ext == QLatin1String("mp4") || ext == QLatin1String("mkv") || ext == QLatin1String("mp3");
}

bool isInAppPlayableName(const QString &fileName) { return isInAppPlayable(fileExtension(fileName)); }

// "avi" and ".avi" both show as AVI; an extension that is empty after normalizing shows as an
// unknown format.
QString unsupportedFormatText(const QString &extension) {
  const QString ext = normalizedExtension(extension);
  return QStringLiteral("暂不支持该格式（") + (ext.isEmpty() ? QStringLiteral("未知格式") : ext.toUpper()) +
         QStringLiteral("）；当前支持视频 MP4 / MKV、音频 MP3。");
}

}  // namespace ovra
