/*
 * Holds the queue rules and the text form of the scheduler's published state. isQueueCandidate
 * selects the tasks that wait, and compareQueueOrder ranks two of them by trying one criterion
 * after another until one differs. Neither keeps state: the user-started ids and the time are
 * passed in, so one sort must use the same values throughout.
 */
#include "app/downloads/domain/scheduler/download_scheduler_state.h"

namespace ovra {

QString downloadPauseReasonName(DownloadPauseReason reason) {
  return reason == DownloadPauseReason::lowBattery ? QStringLiteral("lowBattery") : QStringLiteral("meteredNetwork");
}

QString DownloadSchedulerState::toString() const {
  QString text = QStringLiteral("DownloadSchedulerState(running: ") + QString::number(running.size()) +
                 QLatin1Char('/') + QString::number(concurrency) + QStringLiteral(", queued: ") +
                 QString::number(queued.size()) + QStringLiteral(", pauseReason: ") +
                 (pauseReason ? downloadPauseReasonName(*pauseReason) : QStringLiteral("null"));
  if (failures > 0) text += QStringLiteral(", failures: ") + QString::number(failures);
  return text + QLatin1Char(')');
}

bool isQueueCandidate(TaskStatus s) {
  return s == TaskStatus::waiting || s == TaskStatus::parsing || s == TaskStatus::queued || s == TaskStatus::verifying;
}

bool compareQueueOrder(const Task &a, const Task &b, const QSet<QString> &userStarted, const QDateTime &now) {
  const bool aStarted = userStarted.contains(a.id);
  const bool bStarted = userStarted.contains(b.id);
  if (aStarted != bStarted) return aStarted;
  if (a.pinned != b.pinned) return a.pinned;
  const int aPriority = int(a.effectivePriorityAt(now));
  const int bPriority = int(b.effectivePriorityAt(now));
  if (aPriority != bPriority) return aPriority > bPriority;
  // Rank 10 goes before rank 20, and both before a task without a rank. Two unranked tasks are
  // equal here and fall through to the creation time.
  if (a.userRank != b.userRank) {
    if (!a.userRank) return false;
    if (!b.userRank) return true;
    return *a.userRank < *b.userRank;
  }
  if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
  if (a.createdSeq != b.createdSeq) return a.createdSeq < b.createdSeq;
  // The id settles full ties, so distinct tasks do not compare as equal and the order does not
  // vary between passes.
  return a.id < b.id;
}

}  // namespace ovra
