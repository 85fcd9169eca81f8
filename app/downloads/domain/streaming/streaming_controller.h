#pragma once
// Playing a file while it downloads: one session per task that holds where the file lies, whether it
// still downloads, and what the engine was last asked to fetch first around the play position. Engines
// without streaming support answer every streaming call with a failure; the session then still opens
// and the player reads the file from its path while the normal download fills it.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/downloads/domain/service/task_service.h"
#include "app/downloads/domain/streaming/streaming_policy.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class DownloadScheduler;

struct StreamingSession {
  QString taskId;
  QString resourceId;
  QString resourceFileId;
  QString engineTaskId;
  qint64 fileIndex = 0;
  QString fileName;
  qint64 fileSizeBytes = 0;
  QString localPath;
  bool live = false;  // false once the file or the task is complete: plain local playback
  bool isVideo = false;
  bool vaulted = false;
  qint64 pieceLength = 0;  // 0: unknown
  qint64 lastRequestedPositionBytes = 0;
  int priorityRequestCount = 0;
  std::optional<Instant> lastPriorityRequestAt;

  bool operator==(const StreamingSession &) const = default;
};

using StreamingSessions = QHash<QString, StreamingSession>;

class StreamingController : public QObject {
  Q_OBJECT

 public:
  struct Collaborators {
    std::shared_ptr<TaskService> service;
    std::shared_ptr<TaskResources> resources;
    std::shared_ptr<LocalFileRepository> localFiles;
    std::shared_ptr<TaskRepository> tasks;
    std::shared_ptr<TorrentEngine> engine;
    std::shared_ptr<StorageService> storage;
    // Starts a task first in the queue (the scheduler's start-now); may be empty in tests without one.
    std::function<QCoro::Task<Result<void>>(QString taskId)> startTaskNow;
    // The policy of the configuration in force, read at each use.
    std::function<StreamingPolicy()> policy;
    const Clock *clock = nullptr;
  };

  struct SessionChanges {
    std::optional<bool> live;
    std::optional<qint64> lastRequestedPositionBytes;
    std::optional<int> priorityRequestCount;
    std::optional<Instant> lastPriorityRequestAt;
  };

  explicit StreamingController(Collaborators collaborators, QObject *parent = nullptr);
  ~StreamingController() override;

  // Either the task id, or both the resource and the resource file id, must be given.
  QCoro::Task<Result<StreamingSession>> openSession(QString resourceFileId, QString resourceId, QString taskId);
  QCoro::Task<void> requestPriority(StreamingSession session, qint64 positionBytes, bool force = false);
  QCoro::Task<void> requestPriorityAt(QString taskId, qint64 positionBytes);
  QCoro::Task<std::optional<qint64>> bufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId);
  QCoro::Task<std::optional<QString>> localStreamUrl(QString taskId);
  void markLocal(const QString &taskId);
  void releaseQuietly(const QString &taskId);
  void dispose();

  std::optional<StreamingSession> session(const QString &taskId) const;
  StreamingSessions sessionsSnapshot() const { return sessions_; }
  StreamingPolicy policy() const;
  // The torrents of live sessions: the scheduler leaves them without per-torrent limits.
  QSet<QString> protectedEngineTaskIds() const;

  static StreamingSession copySession(const StreamingSession &session, const SessionChanges &changes);
  static bool isPlayableFile(const QString &fileName);

 signals:
  void sessionsChanged(const ovra::StreamingSessions &sessions);

 private:
  struct Target {
    std::optional<Task> task;
    TaskResourceInfo resource;
    TaskResourceFileInfo file;
  };

  QCoro::Task<StreamingSession> openBody(QString resourceFileId, QString resourceId, QString taskId);
  QCoro::Task<Target> resolveTarget(QString resourceFileId, QString resourceId, QString taskId);
  QCoro::Task<std::optional<TorrentTaskSnapshot>> snapshotOrNull(QString engineTaskId);
  QCoro::Task<QString> resolveLocalPath(TaskResourceFileInfo file, QString engineTaskId,
                                        std::optional<TorrentTaskSnapshot> snapshot);
  void releaseSessionStream(const QString &taskId);
  void publish();

  Collaborators c_;
  const Clock *clock_;
  StreamingSessions sessions_;
  QHash<QString, QString> streamUrls_;
  QHash<QString, QString> streamTokens_;
  // Sessions whose engine answered that it does not stream: asked once, logged once, then left alone.
  QSet<QString> withoutEngineStreaming_;
  QSet<QString> priorityInFlight_;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger logger_{QStringLiteral("streaming.controller")};
};

}  // namespace ovra

Q_DECLARE_METATYPE(ovra::StreamingSessions)
