#pragma once
// The engine's events applied to the task rows: each task of the torrent follows its own file entry of
// the snapshot, combined with the task's current status and what is on disk.

#include "app/downloads/domain/service/task_engine_control.h"
#include "app/downloads/domain/service/task_service_context.h"

#include <QSet>

#include <vector>

namespace ovra {

class TaskEventRules {
 public:
  TaskEventRules(TaskServiceContext &context, TaskEngineControl &control) : c_(context), control_(control) {}

  QCoro::Task<void> applyEngineEvent(TorrentEngineEvent event);
  QCoro::Task<QSet<QString>> reassertSelection(TorrentTaskSnapshot snapshot, std::vector<Task> tasks);
  QCoro::Task<void> requestRecheck(Task task, QString reason);
  QCoro::Task<void> registerLocalFile(Task task, TorrentFileProgress file);

 private:
  // What the event rules decided for one task of a torrent's event; its row is written with the
  // event's other rows, its side effects follow.
  struct FileDecision {
    Task current;
    TorrentFileProgress file;
    TaskStatus status = TaskStatus::waiting;
    std::optional<QString> errorCode;
    bool recordExists = false;
    bool missingOnDevice = false;
    // The engine calls the file complete but the disk disagrees: a recheck instead of a write.
    std::optional<QString> recheckReason;
    std::optional<TaskEngineHistory::WrittenProgress> write;
  };
  FileDecision decideFile(const TorrentFileProgress &file, const TorrentTaskSnapshot &snapshot, const Task &current,
                          const std::optional<LocalFile> &record);
  // The effects after the rows were written; a file status to set is added to `fileStatuses` (status →
  // resource file ids) so one event sets each status in one write.
  QCoro::Task<void> applyFileEffects(FileDecision decision, std::shared_ptr<QHash<QString, QStringList>> fileStatuses);
  // Decides, writes and applies the effects of an event for these rows; gives the ids of the rows that
  // another operation wrote since they were read (left unwritten, for the caller to read again).
  QCoro::Task<QSet<QString>> judgeRows(TorrentTaskSnapshot snapshot, std::vector<Task> tasks,
                                       std::shared_ptr<QHash<QString, QStringList>> fileStatuses);
  qint64 fileSpeed(const Task &task, const TorrentFileProgress &file, TaskStatus status);
  void reportCompletion(const Task &task, qint64 bytes);

  TaskServiceContext &c_;
  TaskEngineControl &control_;
};

}  // namespace ovra
