/*
 * Works out what the transfer page shows and offers from task data alone: categories, order,
 * status lines, header figures, bulk targets, action rows and delete choices. The functions keep
 * no state, and those that depend on time take it as an argument, so equal input gives equal
 * output. Sorting and the list signature rest on one order key. The header record decides which
 * bulk action is offered, and that action then picks its target tasks. The count of other
 * downloads of the same resource feeds the delete choices.
 */
#include "app/downloads/ui/transfer_rules.h"

#include "app/core/format.h"
#include "app/downloads/domain/service/task_service_context.h"
#include "app/downloads/domain/tasks/task_presentation.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ovra {

namespace transfer_rules_detail {

// Bytes per second, 128 KiB; a speed equal to this no longer counts as weak.
constexpr qint64 kWeakSpeed = 131072;
// 30 seconds in microseconds, the unit in which lowSourceHint measures the elapsed time.
constexpr qint64 kWeakForMicros = 30LL * 1000 * 1000;

// Parsing is left out, so a task being parsed can be paused but gets no pin or move rows.
bool isQueuedLike(TaskStatus s) { return s == TaskStatus::waiting || s == TaskStatus::queued; }

// Falls back to the entry's file size while the task's own total is zero or negative.
qint64 totalOf(const TaskListEntry &e) { return e.task.totalBytes > 0 ? e.task.totalBytes : e.fileSize; }

}  // namespace transfer_rules_detail

QString transferCategoryLabel(TransferCategory category) {
  switch (category) {
    case TransferCategory::all:
      return QStringLiteral("全部");
    case TransferCategory::active:
      return QStringLiteral("下载中");
    case TransferCategory::completed:
      return QStringLiteral("已完成");
    case TransferCategory::failed:
      return QStringLiteral("已失败");
  }
  return {};
}

// Categories overlap: a task is in "all" and in at most one other. A deleted task matches only
// "all".
bool belongsTo(const Task &task, TransferCategory category) {
  switch (category) {
    case TransferCategory::all:
      return true;
    case TransferCategory::active:
      return task.status == TaskStatus::downloading || task.status == TaskStatus::queued ||
             task.status == TaskStatus::waiting || task.status == TaskStatus::parsing ||
             task.status == TaskStatus::paused || task.status == TaskStatus::verifying;
    case TransferCategory::completed:
      return task.status == TaskStatus::completed;
    case TransferCategory::failed:
      return task.status == TaskStatus::failed;
  }
  return false;
}

// The first and strongest part of the order key: a lower rank is nearer the top, and neither
// pinning nor priority moves a task out of its group. Verifying ranks with downloading, and
// parsing with the queue.
int statusGroupRank(TaskStatus status) {
  switch (status) {
    case TaskStatus::downloading:
    case TaskStatus::verifying:
      return 0;
    case TaskStatus::queued:
    case TaskStatus::waiting:
    case TaskStatus::parsing:
      return 1;
    case TaskStatus::paused:
      return 2;
    case TaskStatus::completed:
      return 3;
    case TaskStatus::failed:
    case TaskStatus::deleted:
      return 4;
  }
  return 4;
}

// Every field is arranged so that smaller sorts first, hence 0 for pinned and the negated
// priority. A pinned queued task starts {1, 0} and precedes an unpinned one at {1, 1}, yet both
// follow an unpinned download at {0, 1}. The unranked flag puts tasks without a user rank after
// ranked ones, so the 0 filled in for a missing rank is never compared with a real rank. Creation
// time, sequence and id settle what is left.
TransferOrderKey transferOrderKey(const Task &t, const QDateTime &now) {
  return TransferOrderKey{statusGroupRank(t.status),
                          t.pinned ? 0 : 1,
                          -int(t.effectivePriorityAt(now)),
                          t.userRank ? 0 : 1,
                          t.userRank.value_or(0),
                          t.createdAt.toMSecsSinceEpoch(),
                          t.createdSeq,
                          t.id};
}

// Has to compare the same fields as operator<, or compareTransferEntries could report an order for
// keys that are equal.
bool TransferOrderKey::operator==(const TransferOrderKey &o) const {
  return std::tie(group, unpinned, priority, unranked, rank, created, seq) ==
             std::tie(o.group, o.unpinned, o.priority, o.unranked, o.rank, o.created, o.seq) &&
         id == o.id;
}

// The id is compared only when all other fields match. Because it comes last, two tasks with
// different ids never tie and the list order does not vary between sorts.
bool TransferOrderKey::operator<(const TransferOrderKey &o) const {
  const auto mine = std::tie(group, unpinned, priority, unranked, rank, created, seq);
  const auto theirs = std::tie(o.group, o.unpinned, o.priority, o.unranked, o.rank, o.created, o.seq);
  if (mine != theirs) return mine < theirs;
  return id < o.id;
}

// Builds both keys on each call, which suits comparing a few entries; sortedTransferEntries avoids
// that cost for whole lists. The same now must be used throughout one ordering, since the
// effective priority depends on it.
int compareTransferEntries(const TaskListEntry &a, const TaskListEntry &b, const QDateTime &now) {
  const TransferOrderKey ka = transferOrderKey(a.task, now);
  const TransferOrderKey kb = transferOrderKey(b.task, now);
  if (ka == kb) return 0;
  return ka < kb ? -1 : 1;
}

std::vector<TaskListEntry> sortedTransferEntries(std::vector<TaskListEntry> entries, const QDateTime &now) {
  // The keys are read once per entry and the entries moved once: reading times inside the comparison
  // is what would make a list of thousands slow.
  std::vector<std::pair<TransferOrderKey, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(transferOrderKey(entries[i].task, now), i);
  // Only the small key and index pairs are reordered. The entries stay where they are, so each
  // index is still valid when its entry is moved out below.
  std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<TaskListEntry> out;
  out.reserve(entries.size());
  for (const auto &k : keys) out.push_back(std::move(entries[k.second]));
  return out;
}

// Equal signatures mean the same tasks in the same order with the same status, pin, effective
// priority and user rank. Speed, progress and file details are not included, so a change in those
// alone leaves the signature as it was. The list is copied for sorting, and the caller's order is
// untouched.
QString transferListSignature(const std::vector<TaskListEntry> &entries, const QDateTime &now) {
  const std::vector<TaskListEntry> sorted = sortedTransferEntries(entries, now);
  QString out = QStringLiteral("n") + QString::number(sorted.size());
  // A capacity estimate of 56 characters an entry; longer entries only cause a reallocation.
  out.reserve(int(sorted.size()) * 56);
  for (const TaskListEntry &e : sorted) {
    out += QLatin1Char('|') + e.task.id + QLatin1Char(':') + taskStatusText(e.task.status) + QLatin1Char(':') +
           (e.task.pinned ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(':') +
           QString::number(int(e.task.effectivePriorityAt(now))) + QLatin1Char(':') +
           QString::number(e.task.userRank.value_or(-1));
  }
  return out;
}

// Gives whole seconds, or nothing unless the task is downloading at a positive speed with bytes
// left. That check also prevents a division by zero.
std::optional<qint64> taskEta(const Task &task, qint64 total) {
  if (task.status != TaskStatus::downloading || task.speed <= 0) return std::nullopt;
  const qint64 left = total - task.downloadedBytes;
  if (left <= 0) return std::nullopt;
  // Rounds up, so a remainder never reads as zero seconds: 1000 bytes left at 300 a second gives
  // 1299 / 300 = 4.
  return (left + task.speed - 1) / task.speed;
}

// Shows the largest unit that fits and drops the rest: 59 stays in seconds, 90 gives 1 minute,
// 7199 gives 1 hour and 172800 gives 2 days. The checks for larger units must come before the
// final minutes case, which takes whatever remains.
std::optional<QString> formatEta(qint64 s) {
  if (s < 1) return std::nullopt;
  if (s >= 86400) return QStringLiteral("约%1天").arg(s / 86400);
  if (s >= 3600) return QStringLiteral("约%1小时").arg(s / 3600);
  if (s < 60) return QStringLiteral("约%1秒").arg(s);
  return QStringLiteral("约%1分").arg(s / 60);
}

// A completed task shows its size alone, plus a note if no local path is recorded; the path is not
// checked on disk. Other tasks show done and total, with the remaining time in brackets when asked
// for and known. The queue position is added for any status, so the caller decides when to pass
// one.
QString taskStatusLine(const TaskListEntry &entry, std::optional<int> queuePosition, bool withRemainingTime) {
  const Task &task = entry.task;
  const qint64 total = transfer_rules_detail::totalOf(entry);
  QStringList parts;
  if (task.status == TaskStatus::completed) {
    parts << Format::bytes(total);
    if (!entry.localUri || entry.localUri->isEmpty()) parts << QStringLiteral("本机文件缺失");
  } else {
    // Done before total, as every progress figure reads.
    QString size = Format::bytes(task.downloadedBytes) + QStringLiteral(" / ") + Format::bytes(total);
    if (withRemainingTime) {
      if (const auto eta = taskEta(task, total)) {
        if (const auto text = formatEta(*eta)) size += QStringLiteral("（") + *text + QStringLiteral("）");
      }
    }
    parts << size;
  }
  if (queuePosition) parts << QStringLiteral("队列第 %1 位").arg(*queuePosition);
  return parts.join(QStringLiteral(" · "));
}

// Counts from 1 for display: the first id in the queue gives 1. Without a scheduler state, or for
// a task not in the queue, there is no position.
std::optional<int> queuePositionOf(const QString &taskId, const std::optional<DownloadSchedulerState> &state) {
  if (!state) return std::nullopt;
  const qsizetype index = state->queued.indexOf(taskId);
  if (index < 0) return std::nullopt;
  return int(index) + 1;
}

// A hint needs all of these at once: fewer than two active peers, a weak speed, and a recorded
// weak start at least 30 seconds ago. At 29 seconds nothing is shown, and at exactly 30 the hint
// appears. No peers at all gets its own wording, which suggests trying another link.
std::optional<QString> lowSourceHint(const std::optional<SwarmStatus> &swarm, qint64 speed, Instant now) {
  if (!swarm || swarm->activePeers >= 2 || speed >= transfer_rules_detail::kWeakSpeed || !swarm->weakSince) {
    return std::nullopt;
  }
  if ((now - *swarm->weakSince).count() < transfer_rules_detail::kWeakForMicros) return std::nullopt;
  return swarm->activePeers < 1 ? QStringLiteral("当前没有找到分享者，建议换个链接再试")
                                : QStringLiteral("当前资源来源很少，速度受来源限制");
}

// Having no peers is tested before having no seeds, so the text about exchanging pieces appears
// only when someone is connected.
QString sourceSummaryText(const SwarmStatus &swarm) {
  if (swarm.activePeers < 1) return QStringLiteral("正在查找可用来源");
  if (swarm.activeSeeds < 1) return QStringLiteral("已连接 %1 个来源，正在交换可用片段").arg(swarm.activePeers);
  return QStringLiteral("已连接 %1 个来源，其中 %2 个可提供完整文件").arg(swarm.activePeers).arg(swarm.activeSeeds);
}

// The speed and the paused flag come from the entries, while the running and queued counts come
// from the scheduler once its state is known. Until then the line counts downloading entries and
// names no limit.
TransferHeaderRecord transferHeaderRecord(const std::vector<TaskListEntry> &entries,
                                          const std::optional<DownloadSchedulerState> &state,
                                          std::optional<int> userLimit, std::optional<int> entitled) {
  TransferHeaderRecord out;
  qint64 speed = 0;
  for (const TaskListEntry &e : entries) {
    if (e.task.status == TaskStatus::downloading) {
      ++out.downloading;
      speed += e.task.speed;
    }
    if (e.task.status == TaskStatus::paused) out.anyPaused = true;
  }
  out.totalSpeed = formatSpeed(speed);
  if (!state) {
    out.concurrencyLine = QStringLiteral("同时下载 %1 个").arg(out.downloading);
    return out;
  }
  // The scheduler's concurrency stands only while there is no user limit, and the entitlement then
  // has no effect. A user limit of 5 with an entitlement of 3 shows 3; with an entitlement of 0 it
  // shows 5.
  int limit = state->concurrency;
  if (userLimit) {
    limit = *userLimit;
    // An entitled count of 0 or less means no cap.
    if (entitled && *entitled > 0) limit = std::min(limit, *entitled);
  }
  out.concurrencyLine = QStringLiteral("同时下载 %1 个 · 上限 %2").arg(state->running.size()).arg(limit);
  if (!state->queued.isEmpty()) out.concurrencyLine += QStringLiteral(" · 排队 %1").arg(state->queued.size());
  return out;
}

// Pausing comes first: with both downloading and paused tasks in the list, "pause all" is offered,
// and resuming only once nothing is downloading.
std::optional<BulkAction> offeredBulkAction(const TransferHeaderRecord &header) {
  if (header.downloading > 0) return BulkAction::pauseAll;
  if (header.anyPaused) return BulkAction::resumeAll;
  return std::nullopt;
}

QString bulkActionLabel(BulkAction action) {
  return action == BulkAction::pauseAll ? QStringLiteral("全部暂停") : QStringLiteral("全部开始");
}

// Pausing reaches further than the header's downloading count, since it also takes queued, waiting
// and parsing tasks. Verifying tasks are left alone. Resuming takes only paused tasks, not failed
// ones. The ids keep the order of the entries.
QStringList bulkTargets(const std::vector<TaskListEntry> &entries, BulkAction action) {
  QStringList ids;
  for (const TaskListEntry &e : entries) {
    const TaskStatus s = e.task.status;
    const bool target = action == BulkAction::pauseAll ? (s == TaskStatus::downloading || s == TaskStatus::queued ||
                                                          s == TaskStatus::waiting || s == TaskStatus::parsing)
                                                       : s == TaskStatus::paused;
    if (target) ids << e.task.id;
  }
  return ids;
}

// The failure part is added whenever a first failure is given, even with no successes, and carries
// only that one message.
QString bulkToastText(BulkAction action, int successes, const std::optional<QString> &firstFailure) {
  const QString head = QStringLiteral("已") +
                       (action == BulkAction::pauseAll ? QStringLiteral("暂停") : QStringLiteral("开始")) +
                       QLatin1Char(' ') + QString::number(successes);
  if (!firstFailure) return head + QStringLiteral(" 个任务");
  return head + QStringLiteral(" 个任务，其余失败：") + *firstFailure;
}

// Rows are added in display order, so moving a block moves its rows in the menu. Which rows appear
// depends on the status, the media type and whether a local path is recorded; the delete row is
// always there and always last.
std::vector<TaskActionRow> taskActionRows(const TaskListEntry &entry) {
  using transfer_rules_detail::isQueuedLike;
  const Task &t = entry.task;
  const TaskStatus s = t.status;
  std::vector<TaskActionRow> rows;
  const bool media = entry.mediaType == QLatin1String("video") || entry.mediaType == QLatin1String("audio");
  const QString playLabel = s == TaskStatus::completed ? QStringLiteral("播放") : QStringLiteral("边下边播");
  if (media && isInAppPlayableName(entry.fileName)) {
    rows.push_back({TaskAction::play, playLabel, "circle-play"});
  } else if (media) {
    // Media the app cannot play keeps its row, but with no action and with the unsupported format
    // as the reason.
    rows.push_back({std::nullopt, playLabel, "circle-play", unsupportedFormatText(fileExtension(entry.fileName))});
  }
  if (s == TaskStatus::downloading || s == TaskStatus::queued || s == TaskStatus::waiting || s == TaskStatus::parsing) {
    rows.push_back({TaskAction::pause, QStringLiteral("暂停任务"), "circle-pause"});
  }
  if (s == TaskStatus::paused || s == TaskStatus::failed) {
    rows.push_back({TaskAction::resume, QStringLiteral("继续任务"), "circle-play"});
  }
  if (!isFinishedTaskStatus(s)) rows.push_back({TaskAction::reannounce, QStringLiteral("重新获取节点"), "network"});
  bool first = true;
  // Puts the divider above the first row of the queue group only: pin or unpin gets it, and the
  // two move rows follow without one.
  auto grouped = [&rows, &first](TaskActionRow row) {
    row.dividerBefore = first;
    first = false;
    rows.push_back(std::move(row));
  };
  if (isQueuedLike(s)) {
    grouped(t.pinned ? TaskActionRow{TaskAction::unpin, QStringLiteral("取消置顶"), "pin"}
                     : TaskActionRow{TaskAction::pin, QStringLiteral("置顶"), "pin"});
    grouped({TaskAction::moveUp, QStringLiteral("上移一位"), "arrow-up"});
    grouped({TaskAction::moveDown, QStringLiteral("下移一位"), "arrow-down"});
  }
  if (entry.localUri && !entry.localUri->isEmpty()) {
    TaskActionRow open{TaskAction::open, QStringLiteral("打开文件"), "external-link"};
    open.dividerBefore = true;
    rows.push_back(open);
    rows.push_back({TaskAction::copyPath, QStringLiteral("查看文件路径"), "link"});
  }
  if (isFinishedTaskStatus(s)) {
    TaskActionRow again{TaskAction::redownload, QStringLiteral("重新下载"), "refresh-cw"};
    again.dividerBefore = true;
    rows.push_back(again);
  }
  TaskActionRow remove{TaskAction::remove, QStringLiteral("删除任务"), "trash-2"};
  remove.danger = true;
  remove.dividerBefore = true;
  rows.push_back(remove);
  return rows;
}

// Adds up the other entries that share this task's engine task and have a local path, excluding
// the task itself. An unsubmitted task returns zero before any engine id is compared. The bytes
// come from each entry's file size.
OtherDownloads otherDownloadedFiles(const TaskListEntry &entry, const std::vector<TaskListEntry> &entries) {
  OtherDownloads out;
  if (!entry.task.isSubmitted()) return out;
  for (const TaskListEntry &e : entries) {
    if (e.task.id == entry.task.id || e.task.engineTaskId != entry.task.engineTaskId) continue;
    if (!e.localUri || e.localUri->isEmpty()) continue;
    ++out.count;
    out.bytes += e.fileSize;
  }
  return out;
}

// Only a completed task can have a finished file to mention; every other status, failed included,
// gets the text about partial data.
QString deleteExplanation(const TaskListEntry &entry) {
  const bool hasLocal = entry.localUri && !entry.localUri->isEmpty();
  if (entry.task.status == TaskStatus::completed) {
    return hasLocal
               ? QStringLiteral("将同时删除本机文件，释放约 ") + Format::bytes(entry.fileSize) + QStringLiteral(" 空间")
               : QStringLiteral("本机文件已不在，删除只会移除记录");
  }
  return QStringLiteral("删除会停止下载并清理已下载的部分数据");
}

// Offers one or two choices for the task itself, then one more for the whole resource if other
// files share it. A completed task with a local file and two such others gets three rows: keep,
// delete the file, delete everything. The rows that delete data are marked as dangerous, while
// those that only remove the record are not.
std::vector<DeleteChoiceRow> deleteChoices(const TaskListEntry &entry, const OtherDownloads &others) {
  std::vector<DeleteChoiceRow> rows;
  const bool hasLocal = entry.localUri && !entry.localUri->isEmpty();
  if (entry.task.status == TaskStatus::completed && hasLocal) {
    rows.push_back({DeleteChoice::keepFiles, QStringLiteral("保留文件（仅移除记录）"),
                    QStringLiteral("文件留在本机，但不再显示在下载列表"), "file"});
    rows.push_back(
        {DeleteChoice::deleteFile, QStringLiteral("删除任务和文件"),
         QStringLiteral("同时删除本机文件，释放约 ") + Format::bytes(entry.fileSize) + QStringLiteral(" 空间"),
         "trash-2", true});
  } else if (entry.task.status == TaskStatus::completed) {
    rows.push_back({DeleteChoice::keepFiles, QStringLiteral("移除任务记录"), QStringLiteral("删除后不再显示在下载列表"),
                    "eraser"});
  } else {
    rows.push_back({DeleteChoice::deleteFile, QStringLiteral("删除任务和数据"),
                    QStringLiteral("停止下载，并把本机已下载的部分数据一并删除"), "trash-2", true});
  }
  // The count and size cover the other files only, not the one being deleted.
  if (others.count > 0) {
    rows.push_back({DeleteChoice::deleteTorrentData, QStringLiteral("删除该资源全部数据"),
                    QStringLiteral("含其它 %1 个已下载文件，共约 ").arg(others.count) + Format::bytes(others.bytes),
                    "trash-2", true});
  }
  return rows;
}

}  // namespace ovra
