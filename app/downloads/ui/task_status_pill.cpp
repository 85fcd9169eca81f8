/*
 * Turns a task's status into a label, a tone and a theme colour, and shows them as a pill. The
 * label is worked out when the state is set, while the colour is resolved at each call from the
 * stored status. A change of state therefore goes through setState(), which renews both.
 */
#include "app/downloads/ui/task_status_pill.h"

#include "app/shell/ui/kit_support.h"

#include <cmath>

namespace ovra {

// Progress counts for a downloading task alone: 0, or fetching, gives 正在获取资源, while 0.01 without
// fetching gives 下载中. NaN needs its own test because NaN > 0 is false.
QString taskStatusLabel(TaskStatus status, bool fetching, double progress) {
  switch (status) {
    case TaskStatus::downloading:
      // A NaN progress means "unknown", which is not evidence of nothing flowing.
      return !fetching && (progress > 0 || std::isnan(progress)) ? QStringLiteral("下载中")
                                                                 : QStringLiteral("正在获取资源");
    case TaskStatus::completed:
      return QStringLiteral("下载完成");
    case TaskStatus::paused:
      return QStringLiteral("暂停");
    case TaskStatus::failed:
      return QStringLiteral("下载失败");
    case TaskStatus::parsing:
      return QStringLiteral("解析中");
    case TaskStatus::verifying:
      return QStringLiteral("校验中");
    case TaskStatus::waiting:
    case TaskStatus::queued:
      return QStringLiteral("等待下载中");
    case TaskStatus::deleted:
      return QStringLiteral("已删除");
  }
  return {};
}

StatusTone::Value taskStatusTone(TaskStatus status) {
  switch (status) {
    case TaskStatus::downloading:
      return StatusTone::inProgress;
    case TaskStatus::completed:
      return StatusTone::settled;
    case TaskStatus::paused:
      return StatusTone::needsAction;
    case TaskStatus::failed:
    case TaskStatus::deleted:
      return StatusTone::failed;
    // Parsing, verifying, waiting and queued end up here.
    default:
      return StatusTone::neutral;
  }
}

QColor taskStatusColor(const AppTheme &theme, TaskStatus status) {
  return StatusTone::color(theme, taskStatusTone(status));
}

// The base gets an invalid colour, since the override of color() supplies the real one.
TaskStatusPill::TaskStatusPill(TaskStatus status, bool fetching, double progress, QWidget *parent)
    : StatusPill(taskStatusLabel(status, fetching, progress), QColor(), parent), status_(status) {}

void TaskStatusPill::setState(TaskStatus status, bool fetching, double progress) {
  status_ = status;
  setText(taskStatusLabel(status, fetching, progress));
  update();
}

QColor TaskStatusPill::color() const { return taskStatusColor(themeOf(this), status_); }

}  // namespace ovra
