#pragma once

#include "app/core/app_logger.h"
#include "app/player/domain/player_downloads_port.h"

#include <QHash>

#include <functional>

namespace ovra::testing {

// The player's downloads port for tests, the gallery and the latency benchmark, with no engine behind it:
// tasks and their files are held in memory (added by the test), sessions follow the app's rules of
// resolving ids and refusing formats it cannot play, and there is no local stream, no buffer-ahead figure
// (unless the test scripts one) and no engine-side streaming to release.
class FakeDownloadsPort final : public PlayerDownloadsPort {
  Q_OBJECT

 public:
  struct TaskFile {
    QString resourceId;
    QString resourceFileId;
    QString fileName;
    QString localPath;
    qint64 sizeBytes = 0;
    bool isVideo = true;
  };

  using PlayerDownloadsPort::PlayerDownloadsPort;

  void putTask(const PlayerTaskEntry &entry, const TaskFile &file);
  void updateTask(const PlayerTaskEntry &entry);
  // Answers the buffer-ahead query (the engine of this host never does).
  void setBufferAheadAnswer(std::function<std::optional<qint64>(qint64 positionBytes, qint64 maxBytes)> answer);
  int releaseCount(const QString &taskId) const { return releases_.value(taskId); }
  qint64 lastPriorityPosition(const QString &taskId) const { return priorities_.value(taskId, -1); }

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

 private:
  QList<QString> order_;
  QHash<QString, PlayerTaskEntry> tasks_;
  QHash<QString, TaskFile> files_;
  QHash<QString, PlayerStreamSession> sessions_;
  QHash<QString, int> releases_;
  QHash<QString, qint64> priorities_;
  std::function<std::optional<qint64>(qint64, qint64)> bufferAnswer_;
  AppLogger streamingLog_{QStringLiteral("streaming.controller")};
  AppLogger taskLog_{QStringLiteral("task.service")};
};

}  // namespace ovra::testing
