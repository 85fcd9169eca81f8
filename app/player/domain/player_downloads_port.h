#pragma once

#include "app/core/result.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace ovra {

// What the player page needs of the downloads feature, kept narrow so that downloads never depends on
// the player: the stream-while-downloading session of a file, the task list, and a few task actions.
// Downloads' own streaming controller and task service stand behind it once they exist.

enum class PlayerTaskStatus { waiting, parsing, queued, downloading, paused, completed, failed, verifying, deleted };
// "等待中", "下载中" ... as the playback info card shows them.
QString playerTaskStatusLabel(PlayerTaskStatus status);

// One session of playing a task's file: local when the file is complete, live while it downloads.
struct PlayerStreamSession {
  QString taskId;
  QString resourceId;
  QString resourceFileId;
  QString engineTaskId;
  int fileIndex = 0;
  QString fileName;
  qint64 fileSizeBytes = 0;
  QString localPath;
  bool complete = false;
  bool isVideo = true;
  bool vault = false;
  qint64 pieceLength = 0;
  qint64 lastRequestedPosition = 0;
  int priorityRequests = 0;

  bool isLive() const { return !complete; }
  QString toString() const;
};

struct PlayerTaskEntry {
  QString taskId;
  PlayerTaskStatus status = PlayerTaskStatus::waiting;
  double progress = 0;
  qint64 downloadedBytes = 0;
  qint64 totalBytes = 0;
  std::optional<double> bytesPerSecond;
};

class PlayerDownloadsPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Resolves the ids (a task id wins; else both the resource and the file id are needed) to a session.
  virtual QCoro::Task<Result<PlayerStreamSession>> openSession(std::optional<QString> resourceFileId,
                                                               std::optional<QString> resourceId,
                                                               std::optional<QString> taskId) = 0;
  virtual void releaseQuietly(const QString &taskId) = 0;
  // The engine's local stream of a live session, or none (then the file is played from its path).
  virtual QCoro::Task<std::optional<QString>> localStreamUrl(QString taskId) = 0;
  virtual void requestPriorityAt(const QString &taskId, qint64 positionBytes) = 0;
  // Bytes already on disk ahead of the position, looking at most maxBytes ahead; none when unknown.
  // Names and argument order follow downloads' streaming controller.
  virtual QCoro::Task<std::optional<qint64>> bufferAhead(qint64 maxBytes, qint64 positionBytes, QString taskId) = 0;
  // The task's download finished: its session becomes local and engine-side streaming ends.
  virtual void markLocal(const QString &taskId) = 0;
  virtual std::optional<PlayerStreamSession> session(const QString &taskId) const = 0;
  virtual std::vector<PlayerTaskEntry> tasks() const = 0;
  virtual QCoro::Task<Result<void>> pauseTask(QString taskId) = 0;
  virtual QCoro::Task<Result<void>> resumeTask(QString taskId) = 0;

 signals:
  void sessionsChanged();
  void tasksChanged();
};

}  // namespace ovra
