/*
 * Declares the player's port, which owns a share of each downloads service and caches the latest
 * task list. Waiting calls are coroutines that return tasks, while session() and tasks() answer at
 * once.
 */
#pragma once
// The player's downloads port over downloads' own streaming sessions, task store and scheduler.

#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "app/downloads/domain/streaming/streaming_controller.h"
#include "app/player/domain/player_downloads_port.h"

#include <memory>

namespace ovra {

class DownloadsStreamingPort final : public PlayerDownloadsPort {
  Q_OBJECT

 public:
  // None of the three services may be null, as they are used without a check.
  DownloadsStreamingPort(std::shared_ptr<StreamingController> controller, std::shared_ptr<DownloadScheduler> scheduler,
                         std::shared_ptr<TaskRepository> tasks, QObject *parent = nullptr);

  // The coroutines take their arguments by value, because a reference could dangle once the caller
  // moves on during a wait. The plain methods can take references.
  QCoro::Task<Result<PlayerStreamSession>> openSession(std::optional<QString> resourceFileId,
                                                       std::optional<QString> resourceId,
                                                       std::optional<QString> taskId) override;
  void releaseQuietly(const QString &taskId) override;
  QCoro::Task<std::optional<QString>> localStreamUrl(QString taskId) override;
  void requestPriorityAt(const QString &taskId, qint64 positionBytes) override;
  QCoro::Task<std::optional<qint64>> bufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId) override;
  void markLocal(const QString &taskId) override;
  std::optional<PlayerStreamSession> session(const QString &taskId) const override;
  std::vector<PlayerTaskEntry> tasks() const override;
  QCoro::Task<Result<void>> pauseTask(QString taskId) override;
  QCoro::Task<Result<void>> resumeTask(QString taskId) override;

  // Both conversions are static and use only their argument, so they also work after a wait that
  // the port did not survive.
  static PlayerStreamSession toPlayerSession(const StreamingSession &session);
  static PlayerTaskEntry toPlayerEntry(const Task &task);

 private:
  // Called once, by the constructor; a second call would add a second watch and double the
  // refreshes.
  QCoro::Task<void> watchTasks();

  std::shared_ptr<StreamingController> controller_;
  std::shared_ptr<DownloadScheduler> scheduler_;
  std::shared_ptr<TaskRepository> tasks_;
  // The last list the watch delivered, replaced as a whole on each change.
  std::vector<Task> current_;
};

}  // namespace ovra
