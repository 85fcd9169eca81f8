// What the transfer page shows of its tasks: remaining time, status lines, the header's figures, the
// bulk toasts, source hints and the choices of the sheet and the delete dialog.

#include "app/downloads/ui/transfer_rules.h"
#include "app/core/format.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

// These tests call the display rules directly, without a page or an event loop. Entries from
// entryOf, sometimes joined by a scheduler state or a swarm status, go in, and the exact texts,
// figures and choices the user would see are compared. The entries carry a file size of 1000 and a
// shared engine task id but no local path, so a completed one stands for a task whose file is
// missing until a test sets localUri.
TaskListEntry entryOf(const QString &id, TaskStatus status, qint64 speed = 0, double progress = 0) {
  TaskListEntry e;
  e.task.id = id;
  e.task.status = status;
  e.task.speed = speed;
  e.task.progress = progress;
  e.task.engineTaskId = QStringLiteral("hash");
  e.task.createdAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
  e.fileName = id + QStringLiteral(".mkv");
  e.fileSize = 1000;
  e.mediaType = QStringLiteral("video");
  return e;
}

TEST(TransferRules, RemainingTimeTexts) {
  // The largest unit that fits is used and the rest is cut off, not rounded: 90 s reads as 1
  // minute and 11400 s as 3 hours. The 59, 60 and 3600 rows pin the points where the unit changes.
  const std::pair<qint64, const char *> cases[] = {{90, "约1分"},        {59, "约59秒"}, {3 * 3600 + 600, "约3小时"},
                                                   {2 * 86400, "约2天"}, {60, "约1分"},  {3600, "约1小时"}};
  for (auto [seconds, text] : cases) EXPECT_EQ(formatEta(seconds), QString::fromUtf8(text)) << seconds;
  // No remaining time gives no text at all, so callers can leave the part out.
  EXPECT_FALSE(formatEta(0).has_value());

  TaskListEntry e = entryOf(QStringLiteral("a"), TaskStatus::downloading, 7);
  e.task.totalBytes = 1000;
  e.task.downloadedBytes = 370;  // 630 left at 7 B/s: exactly 90 s
  EXPECT_EQ(taskEta(e.task, 1000), 90);
  // Shows the order of the parts: bytes done and total, the remaining time in brackets, then the
  // queue position.
  EXPECT_EQ(taskStatusLine(e, 2, true), Format::bytes(370) + QStringLiteral(" / ") + Format::bytes(1000) +
                                            QStringLiteral("（约1分） · 队列第 2 位"));
  // With no position and the flag off, both the time and the queue part disappear and the bytes
  // remain.
  EXPECT_EQ(taskStatusLine(e, std::nullopt, false), Format::bytes(370) + QStringLiteral(" / ") + Format::bytes(1000));

  TaskListEntry done = entryOf(QStringLiteral("d"), TaskStatus::completed);
  // The size shown is the entry's fileSize, as no byte counts are set on this task. The
  // missing-file note appears because localUri is unset.
  EXPECT_EQ(taskStatusLine(done, std::nullopt, true), Format::bytes(1000) + QStringLiteral(" · 本机文件缺失"));
}

TEST(TransferRules, HeaderConcurrencyLineAndBulkToasts) {
  std::vector<TaskListEntry> entries{entryOf(QStringLiteral("a"), TaskStatus::downloading, 1024),
                                     entryOf(QStringLiteral("b"), TaskStatus::downloading, 512),
                                     entryOf(QStringLiteral("p"), TaskStatus::paused)};
  // Without a scheduler state the line has just the number of downloading entries; p is paused and
  // does not count, and the limits passed in are not shown.
  EXPECT_EQ(transferHeaderRecord(entries, std::nullopt, 5, 3).concurrencyLine, QStringLiteral("同时下载 2 个"));

  DownloadSchedulerState state;
  state.running = {QStringLiteral("a"), QStringLiteral("b")};
  state.queued = {QStringLiteral("q1"), QStringLiteral("q2"), QStringLiteral("q3")};
  state.concurrency = 4;
  // The smaller of the setting and the entitled count is shown as the cap: 2 and 3 give 2 here, 5
  // and 3 give 3 below. The scheduler's own 4 plays no part while a setting exists.
  EXPECT_EQ(transferHeaderRecord(entries, state, 2, 3).concurrencyLine,
            QStringLiteral("同时下载 2 个 · 上限 2 · 排队 3"));
  EXPECT_EQ(transferHeaderRecord(entries, state, 5, 3).concurrencyLine,
            QStringLiteral("同时下载 2 个 · 上限 3 · 排队 3"));
  // An entitled count of 0 or less is no cap; without settings the scheduler's own limit shows.
  EXPECT_EQ(transferHeaderRecord(entries, state, 5, 0).concurrencyLine,
            QStringLiteral("同时下载 2 个 · 上限 5 · 排队 3"));
  // Without a setting the entitled 3 is not applied either, so the line shows 4 and not 3.
  EXPECT_EQ(transferHeaderRecord(entries, state, std::nullopt, 3).concurrencyLine,
            QStringLiteral("同时下载 2 个 · 上限 4 · 排队 3"));
  // Positions count from 1, so the third queued id is at 3.
  EXPECT_EQ(queuePositionOf(QStringLiteral("q3"), state), 3);

  const TransferHeaderRecord header = transferHeaderRecord(entries, state, 2, 0);
  // 1024 + 512 from the two downloads, with the paused task adding 0.
  EXPECT_EQ(header.totalSpeed, Format::bytes(1536) + QStringLiteral("/s"));
  // With both running and paused tasks in the list, pausing is the action offered; resuming is
  // offered when the paused one is alone.
  EXPECT_EQ(offeredBulkAction(header), BulkAction::pauseAll);
  EXPECT_EQ(offeredBulkAction(transferHeaderRecord({entries[2]}, state, 2, 0)), BulkAction::resumeAll);
  EXPECT_FALSE(offeredBulkAction(transferHeaderRecord({}, state, 2, 0)).has_value());
  EXPECT_EQ(bulkTargets(entries, BulkAction::pauseAll), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(bulkToastText(BulkAction::pauseAll, 3, std::nullopt), QStringLiteral("已暂停 3 个任务"));
  EXPECT_EQ(bulkToastText(BulkAction::pauseAll, 2, QStringLiteral("任务不存在")),
            QStringLiteral("已暂停 2 个任务，其余失败：任务不存在"));
}

TEST(TransferRules, SourceHintsNeedThirtyWeakSeconds) {
  // A fixed instant makes the ages below exact, which the 29 and 30 second cases depend on.
  const Instant now = Instant::fromMSecsSinceEpoch(1'000'000'000);
  SwarmStatus one{1, 0, 0, now - std::chrono::seconds(30)};
  // Exactly 30 seconds is long enough, and 51200 B/s is still under the speed at which the hint is
  // dropped.
  EXPECT_EQ(lowSourceHint(one, 50 * 1024, now), QStringLiteral("当前资源来源很少，速度受来源限制"));
  SwarmStatus none{0, 0, 0, now - std::chrono::seconds(31)};
  EXPECT_EQ(lowSourceHint(none, 0, now), QStringLiteral("当前没有找到分享者，建议换个链接再试"));
  // Two sources are not weak, however long ago the weak period is said to have begun.
  EXPECT_FALSE(lowSourceHint(SwarmStatus{2, 0, 0, now - std::chrono::seconds(60)}, 0, now).has_value());
  EXPECT_FALSE(lowSourceHint(SwarmStatus{1, 0, 0, now - std::chrono::seconds(29)}, 0, now).has_value());
  // The same weak source at 131072 B/s gives no hint, so that speed itself already counts as fast
  // enough.
  EXPECT_FALSE(lowSourceHint(one, 131072, now).has_value());
  EXPECT_EQ(sourceSummaryText(SwarmStatus{3, 1}), QStringLiteral("已连接 3 个来源，其中 1 个可提供完整文件"));
}

TEST(TransferRules, SheetAndDeleteChoicesFollowTheTask) {
  TaskListEntry avi = entryOf(QStringLiteral("v"), TaskStatus::downloading);
  avi.fileName = QStringLiteral("movie.avi");
  const auto rows = taskActionRows(avi);
  ASSERT_FALSE(rows.empty());
  // The row stays in the sheet without an action, and its note explains why, so the user learns
  // that the format is the obstacle. The extension decides, since mediaType is still video.
  EXPECT_FALSE(rows[0].action.has_value());
  EXPECT_EQ(rows[0].label, QStringLiteral("边下边播"));
  EXPECT_EQ(rows[0].note, QStringLiteral("暂不支持该格式（AVI）；当前支持视频 MP4 / MKV、音频 MP3。"));

  // A completed task whose file record is gone: no open or copy rows; only the record can go.
  TaskListEntry gone = entryOf(QStringLiteral("g"), TaskStatus::completed);
  for (const TaskActionRow &r : taskActionRows(gone)) {
    EXPECT_NE(r.action, TaskAction::open);
    EXPECT_NE(r.action, TaskAction::copyPath);
  }
  TaskListEntry sibling = entryOf(QStringLiteral("s"), TaskStatus::completed);
  sibling.localUri = QStringLiteral("/d/s.mkv");
  sibling.fileSize = 2048;
  const OtherDownloads others = otherDownloadedFiles(gone, {gone, sibling});
  // The list passed in includes the task itself, yet the sibling alone is counted.
  EXPECT_EQ(others.count, 1);
  const auto choices = deleteChoices(gone, others);
  ASSERT_EQ(choices.size(), 2u);
  // With no file of its own left, the task offers to remove the record; the running download at
  // the end offers to delete task and data in the same place.
  EXPECT_EQ(choices[0].title, QStringLiteral("移除任务记录"));
  EXPECT_EQ(choices[0].choice, DeleteChoice::keepFiles);
  // The 2048 bytes are the sibling's alone; the missing file's recorded 1000 are not added.
  EXPECT_EQ(choices[1].subtitle, QStringLiteral("含其它 1 个已下载文件，共约 ") + Format::bytes(2048));
  EXPECT_EQ(deleteChoices(sibling, {}).size(), 2u);
  EXPECT_EQ(deleteChoices(entryOf(QStringLiteral("r"), TaskStatus::downloading), {})[0].title,
            QStringLiteral("删除任务和数据"));
}

}  // namespace
}  // namespace ovra
