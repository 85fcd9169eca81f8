// The task service's engine operations against the real engine (which holds none of these torrents, so
// every resume falls back to a re-add), and its start-up repairs, on a real database.

#include "service_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::downloads_test {
namespace {

// Calls the service's start, pause, suspend, recovery and reconcile operations and compares the
// engine calls they make with the rows they leave behind. The choice between acting on one file
// and on the whole torrent rests on sibling rows with the same hash, so the tests vary which
// siblings are downloading. A state change is written to the task and mirrored in the status of
// its resource file, and both are checked. Recovery and reconcile work from the database and the
// disk: they correct rows that claim a running download or a file that is not there.
const QString kServiceHash = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");

// Success gives an empty string, so a call that should have been refused fails on the comparison
// with its text.
QString failureMessage(const Result<void> &result) {
  return result.isFailure() ? result.error()->message() : QString();
}

class TaskServiceTest : public ServiceFixture {
 protected:
  // The same hash for each row makes them siblings in one torrent, even when they name different
  // resources.
  Task seed(const QString &id, qint64 fileIndex, TaskStatus status, const QString &resource = QStringLiteral("r")) {
    Task t = makeTask(id, resource, fileIndex, status, kServiceHash);
    t.userId = QStringLiteral("u1");
    saveTask(t);
    return t;
  }
};

// The start first tries a resume, and the engine's TORRENT_NOT_FOUND turns it into a re-add
// followed by the selection of the task's own file.
TEST_F(TaskServiceTest, StartReAddsWithDownloadingSiblingsThenSelectsTheFile) {
  addResource(QStringLiteral("r"), 4, QString::fromStdString(swarm::unservedMagnet()));
  seed(QStringLiteral("s3"), 3, TaskStatus::downloading);
  seed(QStringLiteral("s0"), 0, TaskStatus::downloading);
  seed(QStringLiteral("p2"), 2, TaskStatus::paused);
  const Task task = seed(QStringLiteral("t"), 1, TaskStatus::waiting);
  QStringList invalidated;
  // Collects the ids the service reports, to show that a re-added torrent drops its cached limits
  // once, under the engine's id and not the task's.
  service_->setLimitCacheCallback([&invalidated](const QString &id) { invalidated << id; }, this);

  ASSERT_TRUE(awaitTask(service_->startTask(task)).isSuccess());
  std::vector<std::string> order;
  for (const RecordedCall &c : relay_.calls()) order.push_back(c.method);
  // The order is part of the contract: a file's priority can be set only once the engine holds the
  // torrent.
  EXPECT_EQ(order, (std::vector<std::string>{"resumeTask", "addTask", "setFilePriority"}));
  const auto calls = relay_.calls();
  EXPECT_EQ(calls[0].errorCode, "TORRENT_NOT_FOUND");
  EXPECT_EQ(calls[0].arguments["downloadPath"], storage_->taskDownloadDirectory(kServiceHash).toStdString());
  // The re-add must name the downloading siblings, or they would stop with the torrent's new
  // selection. Files 0 and 3 are downloading and 1 is the one being started; 2 is paused and stays
  // out. The list is sorted, although s3 was seeded before s0.
  EXPECT_EQ(calls[1].arguments["selectedFileIndexes"], (JsonMap{0, 1, 3}));
  // No priorities go with the add; the selection alone decides what is fetched.
  EXPECT_EQ(calls[1].arguments["filePriorities"], JsonMap::object());
  EXPECT_EQ(calls[2].arguments["taskId"], kServiceHash.toStdString());
  EXPECT_EQ(calls[2].arguments["fileIndex"], 1);
  EXPECT_EQ(calls[2].arguments["priority"], 4);
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::downloading);
  EXPECT_EQ(fileStatus(QStringLiteral("r_1")), QStringLiteral("downloading"));
  EXPECT_EQ(invalidated, QStringList{kServiceHash});

  // Starting a downloading task asks nothing of the engine.
  relay_.clearCalls();
  // The row is loaded again because the local copy still says waiting and would start the task a
  // second time.
  ASSERT_TRUE(awaitTask(service_->startTask(loadTask(QStringLiteral("t")))).isSuccess());
  EXPECT_TRUE(relay_.calls().empty());
}

// Covers refusals caused by missing data, by the wrong status and by an unknown id.
TEST_F(TaskServiceTest, ValidationFailuresLeaveRowsAndEngineAlone) {
  addResource(QStringLiteral("nomagnet"), 2, std::nullopt);
  const Task noMagnet = seed(QStringLiteral("a"), 0, TaskStatus::waiting, QStringLiteral("nomagnet"));
  EXPECT_EQ(failureMessage(awaitTask(service_->startTask(noMagnet))), QStringLiteral("资源缺少 Magnet，无法继续下载"));
  Task noIndex = makeTask(QStringLiteral("b"), QStringLiteral("nomagnet"), 1, TaskStatus::waiting, kServiceHash);
  // This task's resource has no magnet either, so the text about engine information shows that the
  // index is checked before the magnet.
  noIndex.fileIndex.reset();
  saveTask(noIndex);
  EXPECT_EQ(failureMessage(awaitTask(service_->startTask(noIndex))), QStringLiteral("任务缺少引擎信息，无法继续下载"));
  // A refused start leaves the task waiting rather than marking it failed.
  EXPECT_EQ(loadTask(QStringLiteral("a")).status, TaskStatus::waiting);

  // Resource r is not added in this test, so these refusals are decided by the task's status,
  // without its resource.
  seed(QStringLiteral("w"), 1, TaskStatus::waiting);
  seed(QStringLiteral("c"), 2, TaskStatus::completed);
  // Resume does not accept a task that is already waiting, pause does not accept a finished one,
  // and start does not accept one that has ended.
  EXPECT_EQ(failureMessage(awaitTask(service_->resumeTask(QStringLiteral("w")))), QStringLiteral("当前状态不能继续"));
  EXPECT_EQ(failureMessage(awaitTask(service_->pauseTask(QStringLiteral("c")))), QStringLiteral("当前状态不能暂停"));
  EXPECT_EQ(failureMessage(awaitTask(service_->startTask(loadTask(QStringLiteral("c"))))),
            QStringLiteral("任务已结束，不能启动"));
  EXPECT_EQ(failureMessage(awaitTask(service_->pauseTask(QStringLiteral("nope")))), QStringLiteral("任务不存在"));
}

// Pause and suspend differ in two ways: pause leaves the task paused and deselects its file, while
// suspend puts it back to waiting and leaves the selection alone when the torrent itself is
// stopped.
TEST_F(TaskServiceTest, PauseAndSuspendReleaseOneFileOrTheWholeTorrent) {
  addResource(QStringLiteral("r"), 3);
  seed(QStringLiteral("a"), 0, TaskStatus::downloading);
  seed(QStringLiteral("b"), 1, TaskStatus::downloading);
  Task whole = makeTask(QStringLiteral("w"), QStringLiteral("r"), 2, TaskStatus::downloading,
                        QStringLiteral("cccccccccccccccccccccccccccccccccccccccc"));
  // Without a file index the task stands for its whole torrent. Its own hash keeps it from
  // counting as a sibling of a and b.
  whole.fileIndex.reset();
  saveTask(whole);

  // Pausing one file of a running torrent only deselects it; the engine not holding it changes nothing.
  ASSERT_TRUE(awaitTask(service_->pauseTask(QStringLiteral("a"))).isSuccess());
  // A single call means that the torrent was not stopped, since b is still downloading in it.
  ASSERT_EQ(relay_.calls().size(), 1u);
  EXPECT_EQ(relay_.calls()[0].method, "setFilePriority");
  EXPECT_EQ(relay_.calls()[0].arguments["priority"], 0);
  EXPECT_EQ(loadTask(QStringLiteral("a")).status, TaskStatus::paused);
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("paused"));

  ASSERT_TRUE(awaitTask(service_->pauseTask(QStringLiteral("w"))).isSuccess());
  // There is no single file to deselect here, so the torrent is paused as a whole.
  EXPECT_EQ(relay_.calls().back().method, "pauseTask");

  // Suspending the last downloading file of a torrent pauses the torrent.
  relay_.clearCalls();
  ASSERT_TRUE(awaitTask(service_->suspendTask(QStringLiteral("b"))).isSuccess());
  ASSERT_EQ(relay_.calls().size(), 1u);
  EXPECT_EQ(relay_.calls()[0].method, "pauseTask");
  // Waiting rather than paused: the task gave up its slot but remains in line, and its file shows
  // as queued.
  EXPECT_EQ(loadTask(QStringLiteral("b")).status, TaskStatus::waiting);
  EXPECT_EQ(fileStatus(QStringLiteral("r_1")), QStringLiteral("queued"));

  // With a sibling still downloading, only the file is skipped.
  seed(QStringLiteral("c"), 2, TaskStatus::downloading);
  // Set through the DAO rather than by a start, so the engine hears nothing of it and b has the
  // sibling c beside it again.
  ASSERT_TRUE(awaitTask(tasks_->updateStatus(QStringLiteral("b"), TaskStatus::downloading)).isSuccess());
  relay_.clearCalls();
  ASSERT_TRUE(awaitTask(service_->suspendTask(QStringLiteral("b"))).isSuccess());
  EXPECT_EQ(relay_.calls().at(0).method, "setFilePriority");

  // Pausing the torrent's last active file deselects it and stops the torrent too: a paused task shares
  // nothing, and a sibling that resumes the torrent later still leaves this file alone.
  relay_.clearCalls();
  ASSERT_TRUE(awaitTask(service_->pauseTask(QStringLiteral("c"))).isSuccess());
  // After the suspension of b above, c is the last one downloading, so pausing it takes both
  // calls, the file first and then the torrent.
  ASSERT_EQ(relay_.calls().size(), 2u);
  EXPECT_EQ(relay_.calls()[0].method, "setFilePriority");
  EXPECT_EQ(relay_.calls()[0].arguments["priority"], 0);
  EXPECT_EQ(relay_.calls()[1].method, "pauseTask");
  EXPECT_EQ(loadTask(QStringLiteral("c")).status, TaskStatus::paused);
}

// Each row is a different kind of leftover: two interrupted ones, a completed one with an old
// error code, one whose resource was deleted, and a completed one without its file.
TEST_F(TaskServiceTest, RecoveryPausesInterruptedRowsAndRepairsTheRest) {
  addResource(QStringLiteral("r"), 4);
  seed(QStringLiteral("d"), 0, TaskStatus::downloading);
  seed(QStringLiteral("v"), 1, TaskStatus::verifying);
  Task done = seed(QStringLiteral("c"), 2, TaskStatus::completed);
  // Plants an old error code on a completed task, which recovery has to clear while leaving the
  // status alone.
  ASSERT_TRUE(
      awaitTask(tasks_->updateStatus(QStringLiteral("c"), TaskStatus::completed, QStringLiteral("OLD"))).isSuccess());
  const QString path = dir_.filePath(QStringLiteral("c.bin"));
  writeFile(path, 10);
  ASSERT_TRUE(
      awaitTask(localFiles_->upsert(LocalFile{QStringLiteral("r_2"), QStringLiteral("u1"), path, 10, true, at(0)}))
          .isSuccess());
  // A legacy row whose resource was removed from the cloud list.
  addResource(QStringLiteral("gone"), 1);
  auto markDeleted = [](db::Connection &c) {
    c.execute(QStringLiteral("UPDATE resources SET status = 'deleted', deleted_at = 5 WHERE id = 'gone'"));
  };
  awaitTask(database_->run(markDeleted));
  Task legacy = makeTask(QStringLiteral("l"), QStringLiteral("gone"), 0, TaskStatus::downloading);
  saveTask(legacy);
  // A completed row whose file went from the disk.
  seed(QStringLiteral("m"), 3, TaskStatus::completed);
  // The record claims that the copy exists, but gone.bin was not written.
  ASSERT_TRUE(awaitTask(localFiles_->upsert(LocalFile{QStringLiteral("r_3"), QStringLiteral("u1"),
                                                      dir_.filePath(QStringLiteral("gone.bin")), 10, true, at(0)}))
                  .isSuccess());

  // With false the interrupted tasks are held as paused; with true, as in the next test, they go
  // back to waiting.
  awaitTask(service_->recoverInterruptedTasks(false));
  EXPECT_EQ(loadTask(QStringLiteral("d")).status, TaskStatus::paused);
  EXPECT_EQ(loadTask(QStringLiteral("v")).status, TaskStatus::paused);
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("paused"));
  EXPECT_EQ(loadTask(QStringLiteral("c")).status, TaskStatus::completed);
  // The copy of c is on the disk, so the error has no ground any more.
  EXPECT_FALSE(loadTask(QStringLiteral("c")).errorCode.has_value());
  EXPECT_EQ(fileStatus(QStringLiteral("r_2")), QStringLiteral("completed"));
  EXPECT_EQ(loadTask(QStringLiteral("l")).status, TaskStatus::paused);
  EXPECT_EQ(loadTask(QStringLiteral("m")).errorCode, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
  // The file is offered for download again, since its recorded copy is missing.
  EXPECT_EQ(fileStatus(QStringLiteral("r_3")), QStringLiteral("notDownloaded"));
  const auto migrated = logs_->find(QStringLiteral("legacy tasks migrated"));
  ASSERT_EQ(migrated.size(), 1u);
  // The count covers the task of the deleted resource and not the other rows that were paused.
  EXPECT_EQ(migrated[0].data["heldPaused"], 1);
  (void)done;
}

// More rows than any list page: every interrupted row is recovered, in one write that leaves rows already
// waiting (without error code) untouched.
TEST_F(TaskServiceTest, RecoveryCoversEveryInterruptedRowAndSkipsRowsAlreadyWaiting) {
  // A multiple of the five statuses used below, which gives 240 rows of each.
  constexpr int kRows = 1200;
  auto seedRows = [](db::Connection &c) {
    // One transaction for all the inserts spares a commit per row and leaves no half-filled table
    // if one fails.
    c.transaction([](db::Connection &tx) {
      // Row i takes status i % 5, so t0000 and t0005 both start as waiting; t0005 alone also
      // carries an error code.
      static const char *const kStatuses[] = {"waiting", "downloading", "queued", "parsing", "verifying"};
      for (int i = 0; i < kRows; ++i) {
        const QString id = QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0'));
        tx.execute(QStringLiteral("INSERT INTO tasks (id, user_id, resource_file_id, resource_id, engine_task_id, "
                                  "file_index, status, error_code, created_at, updated_at) "
                                  "VALUES (?, 'u1', ?, 'r', ?, ?, ?, ?, 100, 100)"),
                   {id, QStringLiteral("f") + id, kServiceHash, qint64(i), QString::fromLatin1(kStatuses[i % 5]),
                    i == 5 ? db::SqlValue(QStringLiteral("OLD")) : db::SqlValue()});
      }
    });
  };
  awaitTask(database_->run(seedRows));

  awaitTask(service_->recoverInterruptedTasks(true));
  const auto recovered = logs_->find(QStringLiteral("interrupted tasks recovered"));
  ASSERT_EQ(recovered.size(), 1u);
  // The logged count is the full 1200, including the waiting rows that needed no write.
  EXPECT_EQ(recovered[0].data["count"], kRows);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE status = 'waiting' AND error_code IS NULL")),
            QString::number(kRows));
  // Rows that were waiting keep their time; the waiting row with an error code and every other row are
  // rewritten.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE updated_at = 100")),
            QString::number(kRows / 5 - 1));
  // Of the 240 rows that began as waiting, t0005 had its code cleared, so 239 still carry the time
  // 100. t0000 is one of those and t0005 is not.
  EXPECT_NE(loadTask(QStringLiteral("t0005")).updatedAt, loadTask(QStringLiteral("t0000")).updatedAt);
}

// Both tasks have a recorded copy that is missing; the completed one fails for it, the paused one
// goes on as it was.
TEST_F(TaskServiceTest, ReconcileFailsCompletedTasksWhoseFileIsGone) {
  addResource(QStringLiteral("r"), 2);
  seed(QStringLiteral("c"), 0, TaskStatus::completed);
  seed(QStringLiteral("p"), 1, TaskStatus::paused);
  auto setStatus = [](db::Connection &c) {
    // Gives the file the status that fits its paused task, so that a reset to notDownloaded would
    // be noticed.
    c.execute(QStringLiteral("UPDATE resource_files SET download_status = 'paused' WHERE id = 'r_1'"));
  };
  awaitTask(database_->run(setStatus));
  for (const char *id : {"r_0", "r_1"}) {
    // Both records point at one path that was not created, while claiming that it exists.
    ASSERT_TRUE(awaitTask(localFiles_->upsert(LocalFile{QString::fromLatin1(id), QStringLiteral("u1"),
                                                        dir_.filePath(QStringLiteral("missing")), 1, true, at(0)}))
                    .isSuccess());
  }
  awaitTask(service_->reconcileLocalFiles());
  EXPECT_EQ(loadTask(QStringLiteral("c")).status, TaskStatus::failed);
  EXPECT_EQ(loadTask(QStringLiteral("c")).errorCode, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("notDownloaded"));
  EXPECT_EQ(loadTask(QStringLiteral("p")).status, TaskStatus::paused);
  EXPECT_EQ(fileStatus(QStringLiteral("r_1")), QStringLiteral("paused"));
  // The record is corrected even where task and file status stay as they were, and it is kept with
  // its flag cleared instead of being deleted.
  EXPECT_FALSE(awaitTask(localFiles_->findByResourceFile(QStringLiteral("r_1"))).value()->exists);
}

// Hashes count as such by length and by content: 40 hex digits for BitTorrent v1 and 64 for v2.
// Forty times G has the right length but is not hex, so it comes back unchanged.
TEST(EngineTaskId, InfoHashesAreLowerCasedOnlyWhenTheyAreHashes) {
  EXPECT_EQ(engineTaskIdForInfoHash(QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01")),
            QStringLiteral("abcdef0123456789abcdef0123456789abcdef01"));
  const QString v2 = QStringLiteral("A").repeated(64);
  EXPECT_EQ(engineTaskIdForInfoHash(v2), v2.toLower());
  EXPECT_EQ(engineTaskIdForInfoHash(QStringLiteral("NotAHash")), QStringLiteral("NotAHash"));
  EXPECT_EQ(engineTaskIdForInfoHash(QStringLiteral("G").repeated(40)), QStringLiteral("G").repeated(40));
}

}  // namespace
}  // namespace ovra::downloads_test
