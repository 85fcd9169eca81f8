#pragma once
// The state label of a download task in the rows of the transfer page.

#include "app/downloads/domain/tasks/task.h"
#include "app/shell/ui/status_pill.h"
#include "app/shell/ui/tones.h"

#include <QColor>

namespace ovra {

// The state of a download task: "下载中" only once bytes are flowing, else "正在获取资源".
QString taskStatusLabel(TaskStatus status, bool fetching, double progress);
StatusTone::Value taskStatusTone(TaskStatus status);
QColor taskStatusColor(const AppTheme &theme, TaskStatus status);

// The StatusPill of a task; the colour follows the theme of the view it sits in.
class TaskStatusPill : public StatusPill {
  Q_OBJECT

 public:
  TaskStatusPill(TaskStatus status, bool fetching, double progress, QWidget *parent = nullptr);
  void setState(TaskStatus status, bool fetching, double progress);
  TaskStatus status() const { return status_; }

  // Resolved from the theme of the view at each call, so a theme switch needs no notice.
  QColor color() const override;

 private:
  TaskStatus status_;
};

}  // namespace ovra
