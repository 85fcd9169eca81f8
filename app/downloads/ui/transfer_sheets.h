#pragma once
// The sheets of a task row: the action sheet (what can be done with the task), the delete dialog (what
// to delete) and the question before a completed file is downloaded again. Each is plain content that a bottom-sheet
// overlay hosts; a choice calls back once and closes the sheet.

#include "app/downloads/ui/transfer_rules.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace ovra {

// Content of the action sheet: the file name, the sources of a download, the failure of a failed task,
// then one row per action.
QWidget *buildTaskActionSheet(const TaskListEntry &entry, const std::optional<SwarmStatus> &swarm,
                              std::function<void(TaskAction)> onChosen);
// Content of the delete dialog; "取消" calls back with none.
QWidget *buildDeleteTaskDialog(const TaskListEntry &entry, const OtherDownloads &others,
                               std::function<void(std::optional<DeleteChoice>)> onChosen);

// Content of the question asked before a completed file is downloaded again (its copy is deleted first);
// "取消" calls back with false.
QWidget *buildRedownloadDialog(const TaskListEntry &entry, std::function<void(bool confirmed)> onChosen);

// Shows content as a bottom sheet over the window of context; close() of the returned guard ends it.
// The callback given to the content builders should close the sheet before acting.
class TransferSheetHost {
 public:
  static void show(QWidget *context, std::function<QWidget *(std::function<void()> close)> build);
};

}  // namespace ovra
