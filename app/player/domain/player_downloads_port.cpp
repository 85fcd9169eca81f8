/*
 * Supplies the display label of a download task's status and a one-line text for a streaming
 * session.
 */
#include "app/player/domain/player_downloads_port.h"

namespace ovra {

QString playerTaskStatusLabel(PlayerTaskStatus status) {
  switch (status) {
    case PlayerTaskStatus::waiting:
      return QStringLiteral("等待中");
    case PlayerTaskStatus::parsing:
      return QStringLiteral("解析中");
    case PlayerTaskStatus::queued:
      return QStringLiteral("排队中");
    case PlayerTaskStatus::downloading:
      return QStringLiteral("下载中");
    case PlayerTaskStatus::paused:
      return QStringLiteral("已暂停");
    case PlayerTaskStatus::completed:
      return QStringLiteral("已完成");
    case PlayerTaskStatus::failed:
      return QStringLiteral("已失败");
    case PlayerTaskStatus::verifying:
      return QStringLiteral("校验中");
    case PlayerTaskStatus::deleted:
      return QStringLiteral("已删除");
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers that check
  // enum switches can report a status without a label.
  return {};
}

// An unfinished file prints as "live", a complete one as "local".
QString PlayerStreamSession::toString() const {
  return QStringLiteral("StreamingSession(%1, file: %2, %3, position: %4)")
      .arg(taskId)
      .arg(fileIndex)
      .arg(complete ? QStringLiteral("local") : QStringLiteral("live"))
      .arg(lastRequestedPosition);
}

}  // namespace ovra
