#pragma once
// What the download scheduler publishes after each pass, and the order in which waiting tasks start.

#include "app/downloads/domain/tasks/task.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace ovra {

enum class DownloadPauseReason { lowBattery, meteredNetwork };
QString downloadPauseReasonName(DownloadPauseReason reason);

enum class PeerTransportMode { utpAndTcp, tcpOnly };

struct DownloadSchedulerState {
  QStringList running;
  QStringList queued;
  int concurrency = 0;
  std::optional<DownloadPauseReason> pauseReason;
  bool started = false;
  int failures = 0;
  std::optional<QString> lastErrorCode;

  bool operator==(const DownloadSchedulerState &other) const = default;
  // DownloadSchedulerState(running: 2/2, queued: 1, pauseReason: null)
  QString toString() const;
};

// Per-torrent limits in bytes per second (0: none); equal when their download limits are.
struct TransferLimit {
  qint64 download = 0;
  qint64 upload = 0;
  bool operator==(const TransferLimit &other) const { return download == other.download; }
};

// Whether a task of this status waits in the queue for a slot.
bool isQueueCandidate(TaskStatus status);

// True when a goes before b: user-started, pinned, effective priority, user rank (ranked first), created
// time, created sequence, id.
bool compareQueueOrder(const Task &a, const Task &b, const QSet<QString> &userStarted, const QDateTime &now);

}  // namespace ovra
