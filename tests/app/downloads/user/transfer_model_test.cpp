// The transfer list model: rows move only when the list's signature changes; a progress change repaints
// its own row; the 30 s "正在获取资源" rule runs on one timer.

#include "app/downloads/ui/transfer_task_model.h"
#include "support/clock/fake_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace ovra {
namespace {

// These tests feed entries, a scheduler state and a swarm board into one TransferTaskModel and
// watch which signals it sends, since a needless reset or repaint is what the model must avoid.
// Spies are attached after the first fill, so they count the later changes alone. Time comes from
// a FakeClock that the test advances by hand before calling checkFetching.
TaskListEntry downloading(const QString& id, qint64 speed, double progress, int createdOffset) {
  TaskListEntry e;
  e.task.id = id;
  e.task.status = TaskStatus::downloading;
  e.task.speed = speed;
  e.task.progress = progress;
  e.task.createdAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(createdOffset);
  e.fileName = id;
  return e;
}

TEST(TransferTaskModel, AProgressChangeRepaintsItsRowWithoutAReset) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  model.setEntries({downloading(QStringLiteral("a"), 10, 0.1, 0), downloading(QStringLiteral("b"), 10, 0.2, 1)});
  ASSERT_EQ(model.rowCount(), 2);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

  // Task a is passed unchanged and must stay silent; b has a new speed and progress but keeps its
  // place, so one dataChanged is due.
  model.setEntries({downloading(QStringLiteral("a"), 10, 0.1, 0), downloading(QStringLiteral("b"), 99, 0.5, 1)});
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  // The first argument of dataChanged is the top left index of the changed range, here the row of
  // b.
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1);
  EXPECT_DOUBLE_EQ(model.entryAt(1)->task.progress, 0.5);

  // A status change moves rows: a reset, and the paused task sorts after the downloading one.
  TaskListEntry paused = downloading(QStringLiteral("a"), 0, 0.1, 0);
  paused.task.status = TaskStatus::paused;
  model.setEntries({paused, downloading(QStringLiteral("b"), 99, 0.5, 1)});
  EXPECT_EQ(resets.count(), 1);
  // b moves from row 1 to 0 although a was created earlier, so status outranks creation time in
  // the order.
  EXPECT_EQ(model.rowOf(QStringLiteral("b")), 0);

  TransferCategoryFilter active(TransferCategory::completed);
  active.setSourceModel(&model);
  // The filter lets completed tasks through, and the model holds one downloading and one paused,
  // so nothing is left.
  EXPECT_EQ(active.rowCount(), 0);
}

TEST(TransferTaskModel, ADownloadWithoutSpeedReadsFetchingAfterThirtySeconds) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  // The wait without speed is counted from this call, at the clock's starting time.
  model.setEntries({downloading(QStringLiteral("a"), 0, 0.4, 0)});
  EXPECT_FALSE(model.fetching(QStringLiteral("a")));
  clock.advance(std::chrono::seconds(29));
  model.checkFetching();
  EXPECT_FALSE(model.fetching(QStringLiteral("a")));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // Brings the total to exactly 30 seconds, which is already enough; the check at 29 was not.
  clock.advance(std::chrono::seconds(1));
  model.checkFetching();
  EXPECT_TRUE(model.fetching(QStringLiteral("a")));
  EXPECT_EQ(changes.count(), 1);
  // Bytes flow again: the flag clears at once.
  model.setEntries({downloading(QStringLiteral("a"), 5, 0.41, 0)});
  EXPECT_FALSE(model.fetching(QStringLiteral("a")));
}

TEST(TransferTaskModel, QueuePositionsAndSourcesRepaintOnlyTheirRows) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  TaskListEntry q1 = downloading(QStringLiteral("q1"), 0, 0, 0);
  TaskListEntry q2 = downloading(QStringLiteral("q2"), 0, 0, 1);
  q1.task.status = q2.task.status = TaskStatus::queued;
  q2.task.engineTaskId = QStringLiteral("h2");
  model.setEntries({q1, q2});
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  DownloadSchedulerState state;
  // The queue order is the reverse of the creation order, so a position taken from the row number
  // would be wrong.
  state.queued = {QStringLiteral("q2"), QStringLiteral("q1")};
  model.setSchedulerState(state);
  // Both tasks went from no position to one, so both rows repaint.
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(model.queuePosition(QStringLiteral("q2")), 1);
  changes.clear();
  // The key matches the engineTaskId of q2; q1 has none and must not repaint.
  model.setSwarmBoard({{QStringLiteral("h2"), SwarmStatus{1, 0, 0, std::nullopt}}});
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), model.rowOf(QStringLiteral("q2")));
}

}  // namespace
}  // namespace ovra
