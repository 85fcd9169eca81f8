// How engine events move task rows: the status rules against the row and the disk, completion and
// missing files, rechecks, selection re-asserts; plus the per-file speed and the swarm board.

#include "app/downloads/domain/engine/task_engine_sync.h"
#include "service_fixture.h"

#include <future>

namespace ovra::downloads_test {
namespace {

// Feeds built snapshots through the service's event entry point and reads back the task row, the
// file status, the local file record, the logs and the calls sent to the engine. The rows of a
// test share this one torrent hash, so a single event can touch several of them, each matched to a
// file by its index. Whether a row was written at all is read from its updated_at text, which is
// why tests move the fake clock before an event that should change nothing. The speed estimator
// and the swarm board are tested on their own, with times given by hand.
const QString kRulesHash = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

TorrentTaskSnapshot snapshotOf(TaskStatus status, std::vector<TorrentFileProgress> files) {
  TorrentTaskSnapshot s;
  s.taskId = kRulesHash;
  s.status = status;
  // Set in each snapshot, so that a test can tell whether a row took the speed or had it cleared.
  s.uploadSpeed = 500;
  s.files = std::move(files);
  return s;
}

TorrentEngineEvent eventOf(const TorrentTaskSnapshot &snapshot) {
  TorrentEngineEvent e;
  e.type = TorrentEngineEventType::taskProgress;
  // The engine knows a torrent by its hash and not by the row's id, so the event carries the hash.
  e.taskId = snapshot.taskId;
  e.snapshot = snapshot;
  return e;
}

class EventRulesTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    addResource(QStringLiteral("r"), 2);
  }
  Task seed(const QString &id, qint64 fileIndex, TaskStatus status) {
    Task t = makeTask(id, QStringLiteral("r"), fileIndex, status, kRulesHash);
    t.userId = QStringLiteral("u1");
    saveTask(t);
    return t;
  }
  // Waits until the event is fully applied, so the row can be read straight afterwards.
  void apply(const TorrentTaskSnapshot &snapshot) { awaitTask(service_->applyEngineEvent(eventOf(snapshot))); }
  // Equal texts before and after an event mean that the row was not written.
  QString updatedAtOf(const QString &id) {
    return scalar(QStringLiteral("SELECT updated_at FROM tasks WHERE id = ?"), {id});
  }
};

TEST_F(EventRulesTest, StatusRulesCombineEngineRowAndDisk) {
  struct Case {
    const char *name;
    // The status the row starts with; the engine's claim is weighed against it. A paused row stays
    // paused although the engine reports downloading.
    TaskStatus row;
    TaskStatus engine;
    qint64 bytes;
    // Set in the failure case alone, where the row must take over the engine's code.
    std::optional<QString> engineError;
    TaskStatus expected;
  };
  const std::vector<Case> cases{
      {"paused stays paused", TaskStatus::paused, TaskStatus::downloading, 300, std::nullopt, TaskStatus::paused},
      {"waiting stays waiting", TaskStatus::waiting, TaskStatus::downloading, 300, std::nullopt, TaskStatus::waiting},
      {"queued without bytes", TaskStatus::queued, TaskStatus::queued, 0, std::nullopt, TaskStatus::queued},
      {"bytes mean downloading", TaskStatus::queued, TaskStatus::queued, 10, std::nullopt, TaskStatus::downloading},
      {"engine failure", TaskStatus::downloading, TaskStatus::failed, 10, QStringLiteral("TORRENT_TASK_FAILED"),
       TaskStatus::failed},
      {"failed stays failed", TaskStatus::failed, TaskStatus::downloading, 10, std::nullopt, TaskStatus::failed},
      {"verifying otherwise kept", TaskStatus::verifying, TaskStatus::verifying, 0, std::nullopt,
       TaskStatus::verifying},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Task t = seed(QStringLiteral("t"), 0, c.row);
    if (c.row == TaskStatus::failed) {
      // Gives the failed row a code of its own, so that the check below can see whether a later
      // event wiped it.
      ASSERT_TRUE(
          awaitTask(tasks_->updateStatus(QStringLiteral("t"), TaskStatus::failed, QStringLiteral("KEEP"))).isSuccess());
    }
    // One file of 1000 bytes, selected but not complete and without a path, so the completion
    // rules stay out of these cases.
    TorrentTaskSnapshot s = snapshotOf(c.engine, {TorrentFileProgress{0, 1000, c.bytes, true, false, {}}});
    s.errorCode = c.engineError;
    apply(s);
    const Task after = loadTask(QStringLiteral("t"));
    EXPECT_EQ(after.status, c.expected);
    // The bytes are taken even where the status is kept: the paused row still moves to 300.
    EXPECT_EQ(after.downloadedBytes, c.bytes);
    EXPECT_EQ(after.totalBytes, 1000);
    // Speeds belong to a downloading row. The snapshot carries 500 in each case, so a 0 here was
    // put there by the rules.
    if (c.expected != TaskStatus::downloading) {
      EXPECT_EQ(after.speed, 0);
      EXPECT_EQ(after.uploadSpeed, 0);
    } else {
      EXPECT_EQ(after.uploadSpeed, 500);
    }
    if (c.row == TaskStatus::failed) {
      EXPECT_EQ(after.errorCode, QStringLiteral("KEEP"));
    }
    if (c.engineError) {
      EXPECT_EQ(after.errorCode, c.engineError);
    }
    // The file's status follows when the row changes status. Where the row kept its own, the file
    // still shows the value it was given at the start.
    EXPECT_EQ(fileStatus(QStringLiteral("r_0")),
              c.expected == c.row ? QStringLiteral("not_downloaded") : fileDownloadStatusForTask(c.expected));
    // The next case uses the same row id and the same file, so both are put back; otherwise its
    // file check would see this case's result.
    awaitTask(database_->tasksDao().deleteById(QStringLiteral("t")));
    auto reset = [](db::Connection &conn) {
      conn.execute(QStringLiteral("UPDATE resource_files SET download_status = 'not_downloaded'"));
    };
    awaitTask(database_->run(reset));
  }
}

TEST_F(EventRulesTest, CompletionIsTakenOnlyWhenTheDiskAgrees) {
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  const QString path = storage_->taskDownloadDirectory(kRulesHash) + QStringLiteral("/dir/file0.bin");
  // Exactly the size the snapshot reports, which is what lets the completion through.
  writeFile(path, 1000);
  const TorrentTaskSnapshot done =
      snapshotOf(TaskStatus::completed, {TorrentFileProgress{0, 1000, 1000, true, true, path}});
  apply(done);
  Task after = loadTask(QStringLiteral("t"));
  EXPECT_EQ(after.status, TaskStatus::completed);
  EXPECT_FALSE(after.errorCode.has_value());
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("completed"));
  const auto local = awaitTask(localFiles_->findByResourceFile(QStringLiteral("r_0"))).value();
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->localUri, path);
  EXPECT_TRUE(local->exists);
  // Tracking and the completion report hang on the change to completed, so each happens once.
  EXPECT_EQ(countTracked("task_complete"), 1);
  EXPECT_EQ(*reports_, QStringList{QStringLiteral("t")});

  // The same event again writes and reports nothing.
  const QString stamp = updatedAtOf(QStringLiteral("t"));
  // Without this step a second write would leave the same stamp, and the check below could not
  // notice it.
  clock_.advance(std::chrono::seconds(5));
  apply(done);
  EXPECT_EQ(updatedAtOf(QStringLiteral("t")), stamp);
  EXPECT_EQ(countTracked("task_complete"), 1);
  EXPECT_EQ(reports_->size(), 1);

  // The user deletes the file: failed with the missing-file code, logged once.
  QFile::remove(path);
  // The snapshot still says complete with 1000 bytes. The missing file on disk outweighs it.
  apply(done);
  after = loadTask(QStringLiteral("t"));
  EXPECT_EQ(after.status, TaskStatus::failed);
  EXPECT_EQ(after.errorCode, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
  // The record of the local file stays and is marked as not existing, so it can still be looked
  // up.
  EXPECT_FALSE(awaitTask(localFiles_->findByResourceFile(QStringLiteral("r_0"))).value()->exists);
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("notDownloaded"));
  apply(done);
  EXPECT_EQ(countLogs("completed file missing on device"), 1);
}

TEST_F(EventRulesTest, ACompletedRowStaysWholeAndStillWhileItsTorrentMovesOn) {
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  seed(QStringLiteral("s"), 1, TaskStatus::downloading);
  const QString path = storage_->taskDownloadDirectory(kRulesHash) + QStringLiteral("/dir/file0.bin");
  writeFile(path, 1000);
  // Builds a snapshot of both files: the first as given, the sibling with its bytes out of 5000.
  // The time left is one value for the whole torrent.
  const auto withSibling = [&](TorrentFileProgress first, qint64 siblingBytes, qint64 eta, TaskStatus status) {
    TorrentTaskSnapshot s = snapshotOf(status, {first, TorrentFileProgress{1, 5000, siblingBytes, true, false, {}}});
    s.etaSeconds = eta;
    return s;
  };
  apply(withSibling(TorrentFileProgress{0, 1000, 1000, true, true, path}, 100, 90, TaskStatus::downloading));
  ASSERT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::completed);
  // The 90 seconds are the torrent's, now spent on the sibling. A completed row has no time left
  // to show, and taking the value would rewrite it with each event.
  EXPECT_FALSE(loadTask(QStringLiteral("t")).etaSeconds.has_value());
  EXPECT_EQ(loadTask(QStringLiteral("s")).etaSeconds, 90);

  // The sibling moves on and the torrent's time left with it: the completed row is not written again.
  const QString stamp = updatedAtOf(QStringLiteral("t"));
  clock_.advance(std::chrono::seconds(5));
  apply(withSibling(TorrentFileProgress{0, 1000, 1000, true, true, path}, 900, 40, TaskStatus::downloading));
  EXPECT_EQ(updatedAtOf(QStringLiteral("t")), stamp);

  // The engine counts the torrent again (a recheck), then follows the file no longer (deselected): the row
  // keeps every byte, and there is no local path to complain about.
  const std::vector<TorrentFileProgress> recounts{TorrentFileProgress{0, 1000, 0, false, false, {}},
                                                  TorrentFileProgress{0, 1000, 400, true, false, path},
                                                  TorrentFileProgress{0, 1000, 1000, false, true, {}}};
  for (const TorrentFileProgress &recount : recounts) {
    clock_.advance(std::chrono::seconds(5));
    apply(withSibling(recount, 900, 40, TaskStatus::verifying));
    const Task after = loadTask(QStringLiteral("t"));
    // The sync goes by the row's own completion here, so the lower counts from the engine are not
    // copied.
    EXPECT_EQ(after.status, TaskStatus::completed);
    EXPECT_EQ(after.downloadedBytes, 1000);
    EXPECT_EQ(after.progress, 1.0);
  }
  EXPECT_EQ(countLogs("completed file without local path"), 0);
}

// Another operation writes the row between the event's read and its write (a resume marking it
// downloading just as the engine reports the file whole). The event may be the torrent's last: it must
// judge the row again rather than leave it to a later one.
TEST_F(EventRulesTest, ARowWrittenWhileAnEventIsAppliedIsJudgedAgain) {
  seed(QStringLiteral("t"), 0, TaskStatus::paused);
  const QString path = storage_->taskDownloadDirectory(kRulesHash) + QStringLiteral("/dir/file0.bin");
  writeFile(path, 1000);
  // The database is held while both start, so the event's read is queued before the status write and
  // its own write after it.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  // Blocks the database's thread, not the test's, so the next two operations can queue up behind
  // it. It keeps its own copy of the future.
  auto hold = [opened](db::Connection &) { opened.wait(); };
  auto holding = database_->run(hold);
  // Started but not awaited: the coroutine runs up to its first database call and leaves the read
  // in the queue.
  auto applying = service_->applyEngineEvent(
      eventOf(snapshotOf(TaskStatus::completed, {TorrentFileProgress{0, 1000, 1000, true, true, path}})));
  auto resuming = tasks_->updateStatus(QStringLiteral("t"), TaskStatus::downloading);
  // Must come before the first await below, which would otherwise wait on a database that is still
  // held.
  gate.set_value();
  awaitTask(std::move(holding));
  ASSERT_TRUE(awaitTask(std::move(resuming)).isSuccess());
  awaitTask(std::move(applying));
  // The event had read a paused row and found a downloading one when it came to write. Judged
  // again, the row is completed; had the event given up, it would have stayed at downloading.
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::completed);
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("completed"));
  // The second judgement does not count the completion twice.
  EXPECT_EQ(countTracked("task_complete"), 1);

  // Overwritten after the event completed it, the row is put right by the next event, however alike.
  ASSERT_TRUE(awaitTask(tasks_->updateStatus(QStringLiteral("t"), TaskStatus::downloading)).isSuccess());
  // The same snapshot as before, so the sync may not skip an event just because it equals the last
  // one; it has to compare with the row.
  apply(snapshotOf(TaskStatus::completed, {TorrentFileProgress{0, 1000, 1000, true, true, path}}));
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::completed);
}

TEST_F(EventRulesTest, AShortFileAsksForOneRecheckAMinute) {
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  const QString path = storage_->taskDownloadDirectory(kRulesHash) + QStringLiteral("/dir/file0.bin");
  // One byte short of the 1000 the engine reports, enough to withhold the completion.
  writeFile(path, 999);
  const TorrentTaskSnapshot done =
      snapshotOf(TaskStatus::completed, {TorrentFileProgress{0, 1000, 1000, true, true, path}});
  const QString stamp = updatedAtOf(QStringLiteral("t"));
  apply(done);
  // The row waits for the recheck instead of failing: the file is there, just not whole.
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::downloading);
  EXPECT_EQ(updatedAtOf(QStringLiteral("t")), stamp);
  ASSERT_EQ(relay_.callsOf("recheckTask").size(), 1u);
  EXPECT_EQ(relay_.callsOf("recheckTask")[0].arguments["taskId"], kRulesHash.toStdString());
  EXPECT_EQ(logs_->find(QStringLiteral("recheck request skipped")).at(0).data["reason"], "size-mismatch");
  clock_.advance(std::chrono::seconds(10));
  // Ten seconds after the first request, still within the minute, so no second one goes out.
  apply(done);
  EXPECT_EQ(relay_.callsOf("recheckTask").size(), 1u);
  // 10 + 51 = 61 seconds since the first request, just past the minute.
  clock_.advance(std::chrono::seconds(51));
  apply(done);
  EXPECT_EQ(relay_.callsOf("recheckTask").size(), 2u);
}

TEST_F(EventRulesTest, ADeselectedFileIsReassertedThenReturnedToTheQueue) {
  seed(QStringLiteral("t"), 1, TaskStatus::downloading);
  const TorrentTaskSnapshot s =
      snapshotOf(TaskStatus::downloading, {TorrentFileProgress{1, 1000, 10, false, false, {}}});
  apply(s);
  apply(s);  // within 2 s: no second re-assert
  EXPECT_EQ(relay_.callsOf("setFilePriority").size(), 1u);
  // Nine more rounds, each exactly 2000 ms after the last, so the full gap already allows a new
  // request: 1 + 9 = 10 in total.
  for (int i = 0; i < 9; ++i) {
    clock_.advance(std::chrono::milliseconds(2000));
    apply(s);
  }
  EXPECT_EQ(relay_.callsOf("setFilePriority").size(), 10u);
  EXPECT_EQ(relay_.callsOf("setFilePriority")[0].arguments["priority"], 4);
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::downloading);
  clock_.advance(std::chrono::milliseconds(2000));
  // Twenty seconds after the first event the file is still deselected. The sync gives up and sends
  // the row back to waiting, so the queue can start it afresh.
  apply(s);
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::waiting);
  EXPECT_EQ(countLogs("file selection still missing in kernel, return to queue"), 1);
}

TEST_F(EventRulesTest, EventsWithoutSnapshotOrUsableEntryChangeNothing) {
  seed(QStringLiteral("t"), 0, TaskStatus::downloading);
  Task noIndex = makeTask(QStringLiteral("n"), QStringLiteral("r"), 1, TaskStatus::downloading, kRulesHash);
  // Without an index the row cannot be matched to a file, even though the snapshot below has a
  // usable entry for file 1.
  noIndex.fileIndex.reset();
  saveTask(noIndex);
  const QString stamp = updatedAtOf(QStringLiteral("t"));
  TorrentEngineEvent bare;
  // A task id but no snapshot, so the event has nothing to apply.
  bare.taskId = kRulesHash;
  awaitTask(service_->applyEngineEvent(bare));
  // File 0 reports 5 bytes of a size of 0, which gives no usable progress, so the row for it is
  // left alone.
  apply(snapshotOf(TaskStatus::downloading,
                   {TorrentFileProgress{0, 0, 5, true, false, {}}, TorrentFileProgress{1, 100, 5, true, false, {}}}));
  EXPECT_EQ(updatedAtOf(QStringLiteral("t")), stamp);
  EXPECT_EQ(loadTask(QStringLiteral("n")).downloadedBytes, 0);
}

TEST(FileSpeed, WindowStallAndReset) {
  const Instant t0 = Instant::fromMSecsSinceEpoch(1000000);
  const auto at = [t0](qint64 ms) { return t0 + std::chrono::milliseconds(ms); };
  FileSpeedEstimator speed;
  // The first sample has nothing to be compared with and gives 0.
  EXPECT_EQ(speed.sample(QStringLiteral("k"), 0, at(0)), 0);
  EXPECT_EQ(speed.sample(QStringLiteral("k"), 1048576, at(1000)), 1048576);
  // Nothing new for 31 s after samples 1 s apart: stalled.
  EXPECT_EQ(speed.sample(QStringLiteral("k"), 1048576, at(32000)), 0);
  // Bytes fall (a recheck): the estimate starts again from there.
  FileSpeedEstimator fresh;
  // The fall from 6000000 to 100 would give a negative rate. The older samples are dropped, and
  // the next one yields (2100 - 100) bytes in one second, 2000.
  fresh.sample(QStringLiteral("k"), 5000000, at(0));
  fresh.sample(QStringLiteral("k"), 6000000, at(1000));
  fresh.sample(QStringLiteral("k"), 100, at(2000));
  EXPECT_EQ(fresh.sample(QStringLiteral("k"), 2100, at(3000)), 2000);
  // A steady rate over a window of several samples.
  FileSpeedEstimator steady;
  // Nine samples, 1000 bytes and one second apart. The check then repeats the last one at the same
  // instant, which must neither divide by zero time nor change the rate.
  for (int i = 0; i <= 8; ++i) steady.sample(QStringLiteral("k"), i * 1000, at(i * 1000));
  EXPECT_EQ(steady.sample(QStringLiteral("k"), 8000, at(8000)), 1000);
}

TEST(SwarmBoard, WeakSinceFollowsPeersAndSpeed) {
  testing::FakeClock clock;
  SwarmStatusBoard board(clock);
  int changes = 0;
  QObject::connect(&board, &SwarmStatusBoard::changed, [&changes] { ++changes; });
  TorrentTaskSnapshot s;
  // One active peer makes the swarm weak here even at this speed; the same speed with two peers
  // does not, as the end of the test shows.
  s.activePeers = 1;
  s.speed = 100000;
  board.update(kRulesHash, s);
  ASSERT_TRUE(board.current()[kRulesHash].weakSince.has_value());
  // Kept for comparison: the field marks when the weakness began, so a later update in the same
  // state must not move it.
  const Instant since = *board.current()[kRulesHash].weakSince;
  clock.advance(std::chrono::seconds(3));
  board.update(kRulesHash, s);
  // The second update changed nothing that the board shows, so listeners hear of the first one
  // alone.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(board.current()[kRulesHash].weakSince, since);
  s.activePeers = 2;
  board.update(kRulesHash, s);
  // Leaving the weak state clears the time, and that counts as a change to announce.
  EXPECT_FALSE(board.current()[kRulesHash].weakSince.has_value());
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace ovra::downloads_test
