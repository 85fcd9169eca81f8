#pragma once
// Follows the engine's event channel: keeps the per-torrent swarm board and hands every event, one at a
// time in arrival order, to the task service.

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/downloads/domain/service/task_service.h"

#include <QHash>
#include <QObject>

#include <deque>
#include <memory>

namespace ovra {

struct SwarmStatus {
  qint64 activePeers = 0;
  qint64 activeSeeds = 0;
  qint64 dhtNodes = 0;
  // Since when the torrent has had at most one active peer and less than 128 KiB/s.
  std::optional<Instant> weakSince;
  bool operator==(const SwarmStatus &other) const = default;
};

using SwarmBoard = QHash<QString, SwarmStatus>;

// The app-wide board; listeners see whole maps.
class SwarmStatusBoard : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kHealthySpeed = 131072;
  explicit SwarmStatusBoard(const Clock &clock = Clock::system(), QObject *parent = nullptr)
      : QObject(parent), clock_(clock) {}
  const SwarmBoard &current() const { return board_; }
  void update(const QString &engineTaskId, const TorrentTaskSnapshot &snapshot);

 signals:
  void changed();

 private:
  const Clock &clock_;
  SwarmBoard board_;
};

class TaskEngineSync {
 public:
  TaskEngineSync(std::shared_ptr<TaskService> service, std::shared_ptr<TorrentEngine> engine,
                 std::shared_ptr<SwarmStatusBoard> board);
  ~TaskEngineSync();

  // Subscribes once; a second call does nothing.
  void start();
  void dispose();
  bool isIdle() const { return !draining_ && queue_.empty(); }

 private:
  void onEvent(const TorrentEngineEvent &event);
  QCoro::Task<void> drain();

  std::shared_ptr<TaskService> service_;
  std::shared_ptr<TorrentEngine> engine_;
  std::shared_ptr<SwarmStatusBoard> board_;
  std::unique_ptr<TorrentBridge::Listening> listening_;
  std::deque<TorrentEngineEvent> queue_;
  bool draining_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger logger_{QStringLiteral("task.engine_sync")};
};

}  // namespace ovra
