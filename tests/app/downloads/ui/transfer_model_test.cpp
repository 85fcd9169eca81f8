// The transfer list model: a new list is compared with the rows by task id and order key, so a progress
// change repaints its own row, a changed order key moves only its row, and new or gone tasks insert or
// remove rows; each category's list follows row by row. The 30 s "正在获取资源" rule runs on one timer.

#include "app/downloads/ui/transfer_task_model.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <random>

namespace ovra {
namespace {

TaskListEntry downloading(const QString &id, qint64 speed, double progress, int createdOffset) {
  TaskListEntry e;
  e.task.id = id;
  e.task.status = TaskStatus::downloading;
  e.task.speed = speed;
  e.task.progress = progress;
  e.task.createdAt = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC).addSecs(createdOffset);
  e.fileName = id;
  return e;
}

QStringList idsOf(const std::vector<TaskListEntry> &entries) {
  QStringList ids;
  for (const TaskListEntry &e : entries) ids << e.task.id;
  return ids;
}

// What the model told its views, by kind.
struct RowSignals {
  explicit RowSignals(QAbstractItemModel *model)
      : resets(model, &QAbstractItemModel::modelReset),
        moves(model, &QAbstractItemModel::rowsMoved),
        inserts(model, &QAbstractItemModel::rowsInserted),
        removals(model, &QAbstractItemModel::rowsRemoved),
        changes(model, &QAbstractItemModel::dataChanged) {}
  void clear() {
    resets.clear();
    moves.clear();
    inserts.clear();
    removals.clear();
    changes.clear();
  }
  QSignalSpy resets, moves, inserts, removals, changes;
};

TEST(TransferTaskModel, EachKindOfChangeTouchesOnlyItsRows) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<TaskListEntry> list{downloading(QStringLiteral("a"), 10, 0.1, 0),
                                  downloading(QStringLiteral("b"), 10, 0.2, 1),
                                  downloading(QStringLiteral("c"), 10, 0.3, 2)};
  model.setEntries(list);
  ASSERT_EQ(model.rowCount(), 3);
  RowSignals seen(&model);

  // Progress: one row repaints, nothing moves.
  list[1].task.progress = 0.5;
  list[1].task.speed = 99;
  model.setEntries(list);
  EXPECT_EQ(seen.resets.count() + seen.moves.count() + seen.inserts.count() + seen.removals.count(), 0);
  ASSERT_EQ(seen.changes.count(), 1);
  EXPECT_EQ(seen.changes[0][0].value<QModelIndex>().row(), 1);
  EXPECT_DOUBLE_EQ(model.entryAt(1)->task.progress, 0.5);

  // Pausing "a" changes its order key: that row alone moves, behind the downloading ones.
  seen.clear();
  list[0].task.status = TaskStatus::paused;
  model.setEntries(list);
  EXPECT_EQ(seen.resets.count(), 0);
  EXPECT_EQ(seen.moves.count(), 1);
  EXPECT_EQ(idsOf(model.entries()), (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
  EXPECT_EQ(model.rowOf(QStringLiteral("a")), 2);

  // A new task and a gone one: one insert at its place, one removal.
  seen.clear();
  list.erase(list.begin() + 2);  // "c"
  TaskListEntry pinned = downloading(QStringLiteral("d"), 10, 0, 3);
  pinned.task.pinned = true;
  list.push_back(pinned);
  model.setEntries(list);
  EXPECT_EQ(seen.resets.count() + seen.moves.count(), 0);
  EXPECT_EQ(seen.inserts.count(), 1);
  EXPECT_EQ(seen.removals.count(), 1);
  EXPECT_EQ(idsOf(model.entries()), (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("a")}));
  EXPECT_EQ(model.resetCount(), 1);
}

// The change chain worked out on the database worker: each link names only what changed since the
// link before it, and the model touches only those rows; a link that does not follow the last one it
// applied (a late listener, a skipped delivery) is taken whole.
TEST(TransferTaskModel, FollowsTheChangeChainRowByRowAndResyncsFromAWholeList) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TaskListDiffer differ;
  std::vector<TaskListEntry> list{downloading(QStringLiteral("a"), 10, 0.1, 0),
                                  downloading(QStringLiteral("b"), 10, 0.2, 1),
                                  downloading(QStringLiteral("c"), 10, 0.3, 2)};
  const TaskListChanges first = differ.next(list);
  EXPECT_EQ(first.baseVersion, 0u);
  EXPECT_TRUE(first.changed.empty());
  model.applyChanges(first);
  ASSERT_EQ(model.rowCount(), 3);
  RowSignals seen(&model);

  list[1].task.progress = 0.5;
  const TaskListChanges progress = differ.next(list);
  EXPECT_EQ(progress.baseVersion, first.version);
  ASSERT_EQ(idsOf(progress.changed), QStringList{QStringLiteral("b")});
  EXPECT_TRUE(progress.removed.isEmpty());
  model.applyChanges(progress);
  EXPECT_EQ(seen.resets.count() + seen.moves.count() + seen.inserts.count() + seen.removals.count(), 0);
  ASSERT_EQ(seen.changes.count(), 1);
  EXPECT_EQ(seen.changes.at(0).at(0).toModelIndex().row(), model.rowOf(QStringLiteral("b")));
  EXPECT_DOUBLE_EQ(model.entryById(QStringLiteral("b"))->task.progress, 0.5);

  // A gone task and a new one; the link before this one never reached the model.
  list.erase(list.begin());
  (void)differ.next(list);
  list.push_back(downloading(QStringLiteral("d"), 10, 0.0, 3));
  const TaskListChanges late = differ.next(list);
  EXPECT_EQ(idsOf(late.changed), QStringList{QStringLiteral("d")});
  EXPECT_TRUE(late.removed.isEmpty());
  seen.clear();
  model.applyChanges(late);
  // Compared whole with the rows, the missed removal of "a" is not lost.
  EXPECT_EQ(seen.removals.count(), 1);
  EXPECT_EQ(seen.inserts.count(), 1);
  EXPECT_EQ(idsOf(model.entries()), idsOf(sortedTransferEntries(list, clock.nowUtc())));

  // A list that repeats a task id cannot be followed row by row.
  std::vector<TaskListEntry> doubled = list;
  doubled.push_back(doubled.back());
  EXPECT_EQ(differ.next(doubled).baseVersion, 0u);

  // A query started again (another account) begins a new chain; missing its first link, the model must
  // not take the second for a successor of the old chain's links.
  TransferTaskModel fresh(&clock);
  TaskListDiffer before;
  fresh.applyChanges(before.next(list));
  TaskListDiffer restarted;
  const std::vector<TaskListEntry> other{downloading(QStringLiteral("x"), 10, 0.1, 9)};
  (void)restarted.next(other);
  fresh.applyChanges(restarted.next(other));
  EXPECT_EQ(idsOf(fresh.entries()), QStringList{QStringLiteral("x")});
}

// Random lists in a row, each against the order the rules give and the category each task belongs to;
// the item-model tester checks every signal the model and the lists send on the way.
TEST(TransferTaskModel, RandomUpdatesKeepTheRulesOrderAndEveryCategoryList) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::vector<std::unique_ptr<TransferCategoryList>> lists;
  std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
  for (TransferCategory c : kTransferCategories) {
    lists.push_back(std::make_unique<TransferCategoryList>(c, &model));
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        lists.back().get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
  }
  lists[1]->setLeadingRow(true);   // one list carries the ad row before its tasks
  lists[1]->setTrailingRow(true);  // and the end marker after them
  lists[2]->setTrailingRow(true);
  // A second model follows the same lists as the database worker's change chain; it must end up with
  // the same rows, in the same order, with the same 30 s rule, while touching only the changed rows.
  TransferTaskModel byChanges(&clock);
  QAbstractItemModelTester changesTester(&byChanges, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TaskListDiffer differ;

  const TaskStatus statuses[] = {TaskStatus::downloading, TaskStatus::queued, TaskStatus::waiting,  TaskStatus::paused,
                                 TaskStatus::completed,   TaskStatus::failed, TaskStatus::verifying};
  std::mt19937 random(20261217);
  const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
  std::vector<TaskListEntry> list;
  int nextId = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const int edits = 1 + pick(round % 50 == 49 ? 400 : 6);  // now and then a mass change
    for (int e = 0; e < edits; ++e) {
      const int what = list.empty() ? 0 : pick(10);
      if (what == 0 || list.size() < 5) {
        TaskListEntry fresh = downloading(QStringLiteral("t%1").arg(nextId, 4, 10, QLatin1Char('0')), 1, 0, pick(50));
        ++nextId;
        fresh.task.status = statuses[pick(7)];
        list.insert(list.begin() + pick(int(list.size()) + 1), fresh);
        continue;
      }
      Task &t = list[std::size_t(pick(int(list.size())))].task;
      switch (what) {
        case 1:
          list.erase(list.begin() + pick(int(list.size())));
          break;
        case 2:
          t.status = statuses[pick(7)];
          break;
        case 3:
          t.pinned = !t.pinned;
          break;
        case 4:
          t.priority = TaskPriority(pick(4));
          break;
        case 5:
          t.userRank = pick(2) ? std::optional<qint64>(pick(5)) : std::nullopt;
          break;
        case 8:  // an acceleration that runs out within a few rounds reorders its row unchanged
          t.accelerateUntil = clock.nowUtc().addSecs(5 + pick(30));
          t.acceleratePriority = TaskPriority(pick(4));
          break;
        case 9:
          t.speed = pick(2);
          break;
        default:
          t.progress = pick(100) / 100.0;
          break;
      }
    }
    std::shuffle(list.begin(), list.end(), random);  // the stream's order carries no meaning
    clock.advance(std::chrono::seconds(7));
    model.setEntries(list);
    byChanges.applyChanges(differ.next(list));
    const std::vector<TaskListEntry> expected = sortedTransferEntries(list, clock.nowUtc());
    ASSERT_EQ(idsOf(model.entries()), idsOf(expected));
    ASSERT_TRUE(model.entries() == expected);
    ASSERT_EQ(idsOf(byChanges.entries()), idsOf(expected));
    ASSERT_TRUE(byChanges.entries() == expected);
    for (const TaskListEntry &e : expected) ASSERT_EQ(byChanges.fetching(e.task.id), model.fetching(e.task.id));
    for (const auto &l : lists) {
      QStringList shown;
      for (int row = l->hasLeadingRow() ? 1 : 0; row < l->rowCount() - (l->hasTrailingRow() ? 1 : 0); ++row) {
        shown << l->data(l->index(row), TransferTaskModel::TaskIdRole).toString();
      }
      QStringList wanted;
      for (const TaskListEntry &e : expected) {
        if (belongsTo(e.task, l->category())) wanted << e.task.id;
      }
      ASSERT_EQ(shown, wanted) << transferCategoryLabel(l->category()).toStdString();
    }
  }
  // Mass changes fell back to resets; everything else went row by row.
  EXPECT_LT(model.resetCount(), 10);
  EXPECT_LT(byChanges.resetCount(), 10);
}

TEST(TransferTaskModel, ADownloadWithoutSpeedReadsFetchingAfterThirtySeconds) {
  testing::FakeClock clock;
  TransferTaskModel model(&clock);
  model.setEntries({downloading(QStringLiteral("a"), 0, 0.4, 0)});
  EXPECT_FALSE(model.fetching(QStringLiteral("a")));
  clock.advance(std::chrono::seconds(29));
  model.checkFetching();
  EXPECT_FALSE(model.fetching(QStringLiteral("a")));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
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
  state.queued = {QStringLiteral("q2"), QStringLiteral("q1")};
  model.setSchedulerState(state);
  EXPECT_EQ(changes.count(), 1);  // both rows, one run
  EXPECT_EQ(model.queuePosition(QStringLiteral("q2")), 1);
  changes.clear();
  model.setSwarmBoard({{QStringLiteral("h2"), SwarmStatus{1, 0, 0, std::nullopt}}});
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), model.rowOf(QStringLiteral("q2")));
}

}  // namespace
}  // namespace ovra
