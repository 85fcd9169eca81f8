// What the user does to tasks, on a real database with the real engine behind the relay (which holds
// none of these torrents): creation from chosen files, deletion alone, with the file or with the
// torrent's data, requeueing, and moving within the queue.

#include "app/core/config/remote_config.h"
#include "app/data/daos/local_settings_dao.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "service_fixture.h"
#include "support/swarm/loopback_swarm.h"

#include <QFile>

namespace ovra::downloads_test {
namespace {

// Drives the service through creation and deletion and the scheduler through queue moves, then
// reads the outcome from the database rows, the disk and the engine calls recorded by the relay.
// Seeded tasks share one info hash, so they are siblings in one torrent, and what a deletion does
// to the torrent depends on the state of the others. Rows and files are put in place before the
// call under test, and recorded calls are cleared between steps where a count matters. The queue
// fixture adds settings and a scheduler on top, which have to stop before the base fixture they
// use is torn down.
const QString kUpperHash = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
const QString kHash = kUpperHash.toLower();

// An empty string stands for success, so a call that wrongly succeeds fails the text comparison
// instead of dereferencing a missing error.
template <class T>
QString failureText(const Result<T> &result) {
  return result.isFailure() ? result.error()->message() : QString();
}

class TaskOperationsTest : public ServiceFixture {
 protected:
  // Writes the row straight to the database, so no engine call is recorded for it. With index 1
  // the task belongs to resource file r_1.
  Task seed(const QString &id, qint64 fileIndex, TaskStatus status) {
    Task t = makeTask(id, QStringLiteral("r"), fileIndex, status, kHash);
    t.userId = QStringLiteral("u1");
    saveTask(t);
    return t;
  }
  // Bypasses the service so that a file can have a status without a task row that explains it. The
  // job copies both strings because it runs through the database and not in this call.
  void setFileStatus(const QString &fileId, const QString &status) {
    auto job = [fileId, status](db::Connection &c) {
      c.execute(QStringLiteral("UPDATE resource_files SET download_status = ? WHERE id = ?"), {status, fileId});
    };
    awaitTask(database_->run(job));
  }
  // A file on disk for the resource file, recorded as this device's copy.
  QString addLocalCopy(const QString &resourceFileId, const QString &path) {
    // The 16 bytes written here must agree with the size recorded below.
    writeFile(path, 16);
    LocalFile f;
    f.resourceFileId = resourceFileId;
    f.userId = QStringLiteral("u1");
    f.localUri = path;
    f.size = 16;
    f.exists = true;
    f.updatedAt = at(0);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function returning QString.
    EXPECT_TRUE(awaitTask(localFiles_->upsert(f)).isSuccess());
    return path;
  }
  // Builds on the service's own folder for this hash, so the path counts as inside the task's
  // download folder.
  QString taskFile(const QString &name) const {
    return storage_->taskDownloadDirectory(kHash) + QLatin1Char('/') + name;
  }
  bool rowExists(const QString &id) { return awaitTask(database_->tasksDao().findById(id)).has_value(); }
  std::vector<RecordedCall> callsOf(const char *method) const { return relay_.callsOf(method); }
};

// Each file stands for one starting state: r_0 is completed, r_1 is in the queue, r_2 has a failed
// task and r_3 has no task at all.
TEST_F(TaskOperationsTest, CreationRefusesWithClearTextsAndReplacesFinishedRows) {
  addResource(QStringLiteral("r"), 4, QStringLiteral("magnet:?xt=urn:btih:") + kUpperHash, QStringLiteral("u1"),
              kUpperHash);
  // There is no task for r_0, so its refusal has to come from the status of the file itself.
  setFileStatus(QStringLiteral("r_0"), QStringLiteral("completed"));
  seed(QStringLiteral("busy"), 1, TaskStatus::downloading);
  seed(QStringLiteral("old"), 2, TaskStatus::failed);

  struct Case {
    QStringList chosen;
    const char *text;
  };
  // Each case picks a single file that cannot be queued, which leaves nothing to create and turns
  // the skip into a failure. An unknown id counts as no choice at all.
  const Case refusals[] = {
      {{QStringLiteral("nope")}, "请选择要下载的文件"},
      {{QStringLiteral("r_0")}, "所选文件已经下载完成"},
      {{QStringLiteral("r_1")}, "所选文件已在下载队列中"},
  };
  for (const Case &c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(failureText(awaitTask(service_->createDownloadTasks(c.chosen, QStringLiteral("r")))),
              QString::fromUtf8(c.text));
  }
  EXPECT_TRUE(rowExists(QStringLiteral("old")));

  // The queued file is skipped silently beside new ones; the failed row of r_2 makes way for a new one.
  const QStringList chosen{QStringLiteral("r_3"), QStringLiteral("r_1"), QStringLiteral("r_2"), QStringLiteral("r_3")};
  // Four ids go in and two tasks come out: r_1 is already queued and the second r_3 is a
  // duplicate. The result follows the file index, 2 then 3, although r_3 was named first.
  const auto created = awaitTask(service_->createDownloadTasks(chosen, QStringLiteral("r")));
  ASSERT_TRUE(created.isSuccess()) << failureText(created).toStdString();
  // Fatal, since the lines below index into the list.
  ASSERT_EQ(created.value().size(), 2u);
  EXPECT_EQ(created.value()[0].fileIndex, 2);
  EXPECT_EQ(created.value()[1].fileIndex, 3);
  for (const Task &t : created.value()) {
    const Task stored = loadTask(t.id);
    EXPECT_EQ(stored.status, TaskStatus::waiting);
    EXPECT_EQ(stored.engineTaskId, kHash);  // the engine names torrents by lower-case hex
    // The expected size differs by file, 1002 for r_2 and 1003 for r_3, so a size taken from the
    // wrong file would show.
    EXPECT_EQ(stored.totalBytes, 1000 + *t.fileIndex);
    EXPECT_EQ(fileStatus(t.resourceFileId), QStringLiteral("queued"));
  }
  EXPECT_GT(created.value()[1].createdSeq, created.value()[0].createdSeq);
  EXPECT_FALSE(rowExists(QStringLiteral("old")));
  // Creation writes rows and leaves the engine alone; a torrent is first handed over when a task
  // is started.
  EXPECT_TRUE(relay_.calls().empty());
  // One entry covers the batch of two, and the three refusals before it added none.
  EXPECT_EQ(countLogs("download tasks created"), 1);

  *user_ = std::nullopt;
  // r_3 is queued by now, so getting the login error instead of the queue text shows that the
  // missing user is reported first.
  const auto guest = awaitTask(service_->createDownloadTasks({QStringLiteral("r_3")}, QStringLiteral("r")));
  ASSERT_TRUE(guest.isFailure());
  EXPECT_EQ(guest.error()->code(), AppErrorCode::authenticationRequired);
  EXPECT_EQ(guest.error()->message(), QStringLiteral("下载需要登录"));
}

// Whether the torrent leaves the engine depends on siblings that are still active; whether the
// engine may erase its data depends on copies of other files. Here b is completed, so it does not
// keep the torrent but does protect the data.
TEST_F(TaskOperationsTest, DeletingTheLastActiveFileRemovesTheTorrentAndItsDataOnlyWithoutSiblingCopies) {
  addResource(QStringLiteral("r"), 3);
  seed(QStringLiteral("a"), 0, TaskStatus::downloading);
  seed(QStringLiteral("b"), 1, TaskStatus::completed);
  const QString mine = addLocalCopy(QStringLiteral("r_0"), taskFile(QStringLiteral("dir/file0.bin")));
  addLocalCopy(QStringLiteral("r_1"), taskFile(QStringLiteral("dir/file1.bin")));

  // The second argument asks for the file's local copy to go; the third, left at its default here,
  // asks for the torrent's whole data.
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("a"), true)).isSuccess());
  ASSERT_EQ(callsOf("removeTask").size(), 1u);
  EXPECT_EQ(callsOf("removeTask")[0].arguments["deleteFiles"], false);  // b's copy lives in the same torrent
  // The engine was told to keep the files, so this one was removed by the service.
  EXPECT_FALSE(QFile::exists(mine));
  EXPECT_TRUE(QFile::exists(taskFile(QStringLiteral("dir/file1.bin"))));
  EXPECT_FALSE(rowExists(QStringLiteral("a")));
  // The file can be downloaded again: its status is reset and the record of the copy is dropped
  // along with the copy.
  EXPECT_EQ(fileStatus(QStringLiteral("r_0")), QStringLiteral("notDownloaded"));
  EXPECT_FALSE(awaitTask(localFiles_->findByResourceFile(QStringLiteral("r_0"))).value().has_value());

  // The last one, with no copy left beside it, takes the torrent's data too.
  relay_.clearCalls();
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("b"), true)).isSuccess());
  ASSERT_EQ(callsOf("removeTask").size(), 1u);
  // The copy of b itself does not count as one to protect, because it is being deleted in the same
  // call.
  EXPECT_EQ(callsOf("removeTask")[0].arguments["deleteFiles"], true);

  // A task that is already gone deletes without effect.
  relay_.clearCalls();
  EXPECT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("b"), true)).isSuccess());
  EXPECT_TRUE(relay_.calls().empty());
}

// With b still downloading the torrent has to stay, so a is deselected with priority 0 instead of
// being removed.
TEST_F(TaskOperationsTest, DeletingOneFileOfARunningTorrentSkipsItAndRechecks) {
  addResource(QStringLiteral("r"), 2);
  seed(QStringLiteral("a"), 0, TaskStatus::downloading);
  seed(QStringLiteral("b"), 1, TaskStatus::downloading);
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("a"), true)).isSuccess());
  std::vector<std::string> methods;
  for (const RecordedCall &c : relay_.calls()) methods.push_back(c.method);
  // The path lookups come first, while the engine may still know the torrent.
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "removeTask"), 0);
  ASSERT_EQ(callsOf("setFilePriority").size(), 1u);
  EXPECT_EQ(callsOf("setFilePriority")[0].arguments["fileIndex"], 0);
  EXPECT_EQ(callsOf("setFilePriority")[0].arguments["priority"], 0);
  EXPECT_EQ(callsOf("recheckTask").size(), 1u);
  // The recheck has to be the last step: run before the file is dealt with, it would still count
  // data that is about to go.
  EXPECT_EQ(methods.back(), "recheckTask");
  EXPECT_TRUE(rowExists(QStringLiteral("b")));
}

// Three deletions cover a recorded path outside the folder, a link to a file, and a link to a
// directory met while a whole folder is removed.
TEST_F(TaskOperationsTest, DeletionNeverReachesOutsideTheDownloadFolderNorThroughLinks) {
  addResource(QStringLiteral("r"), 3);
  const QString outside = dir_.filePath(QStringLiteral("precious/keep.txt"));
  writeFile(outside, 8);

  // A stored path outside the downloads folder: the task goes, the file stays.
  seed(QStringLiteral("a"), 0, TaskStatus::completed);
  addLocalCopy(QStringLiteral("r_0"), dir_.filePath(QStringLiteral("precious/other.txt")));
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("a"), true)).isSuccess());
  EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("precious/other.txt"))));
  EXPECT_FALSE(rowExists(QStringLiteral("a")));

  // A link inside the task folder is removed itself; what it points at is untouched and keeps its bytes.
  seed(QStringLiteral("b"), 1, TaskStatus::completed);
  const QString link = taskFile(QStringLiteral("link.bin"));
  // QFile::link does not create missing parent directories.
  QDir().mkpath(QFileInfo(link).path());
  ASSERT_TRUE(QFile::link(outside, link));
  LocalFile f;
  f.resourceFileId = QStringLiteral("r_1");
  f.userId = QStringLiteral("u1");
  f.localUri = link;
  f.exists = true;
  f.updatedAt = at(0);
  ASSERT_TRUE(awaitTask(localFiles_->upsert(f)).isSuccess());
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("b"), true)).isSuccess());
  // QFile::exists follows a link and would report on the target, so the link itself is tested with
  // isSymLink.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  ASSERT_TRUE(QFile::exists(outside));
  EXPECT_EQ(QFileInfo(outside).size(), 8);

  // Deleting the torrent's data walks the folder without following a link to the outside.
  seed(QStringLiteral("c"), 2, TaskStatus::downloading);
  const QString dirLink = taskFile(QStringLiteral("sub/escape"));
  QDir().mkpath(QFileInfo(dirLink).path());
  ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("precious")), dirLink));
  // Asks for the torrent's data but not for the single copy, which takes the path that removes the
  // whole folder. Following sub/escape on the way would empty the precious directory.
  ASSERT_TRUE(awaitTask(service_->deleteTask(QStringLiteral("c"), false, true)).isSuccess());
  EXPECT_FALSE(QFileInfo::exists(storage_->taskDownloadDirectory(kHash)));
  EXPECT_TRUE(QFile::exists(outside));
  EXPECT_FALSE(rowExists(QStringLiteral("c")));
  // Although the data was to be deleted, the engine is told to keep files, since the service
  // clears the folder itself. Calls are not cleared in this test, so back() picks the newest
  // removal.
  EXPECT_EQ(callsOf("removeTask").back().arguments["deleteFiles"], false);
}

// Paths inside a torrent are joined to the folder after leading separators are dropped and
// backslashes are turned into slashes.
TEST(TaskFilePath, StaysInsideTheTaskFolder) {
  const QString folder = QStringLiteral("/data/downloads/abc");
  EXPECT_EQ(resolveTaskFilePath(folder, QStringLiteral("/Pack/a.mkv")),
            QStringLiteral("/data/downloads/abc/Pack/a.mkv"));
  EXPECT_EQ(resolveTaskFilePath(folder, QStringLiteral("\\Pack\\b.mkv")),
            QStringLiteral("/data/downloads/abc/Pack/b.mkv"));
  // The check goes by segment and not by where the path ends up: Pack/./x would stay inside and is
  // still refused. Pack/../../etc/passwd would land in /data/downloads/etc/passwd, one level above
  // the folder. The first three name no file at all.
  for (const char *bad : {"", "/", ".", "Pack/../../etc/passwd", "..", "C:/x", "Pack//x", "Pack/./x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(resolveTaskFilePath(folder, QString::fromUtf8(bad)).has_value());
  }
}

// Adds a scheduler with a single download slot, so one running task is enough to keep the others
// queued while they are moved.
class QueueOperationsTest : public TaskOperationsTest {
 protected:
  void SetUp() override {
    TaskOperationsTest::SetUp();
    repository_ = std::make_shared<SettingsRepository>(database_->localSettingsDao(), clock_);
    // The lambda captures this shared pointer and not the fixture, so the settings service keeps
    // the configuration alive by itself.
    auto config = config_;
    settings_ = std::make_shared<SettingsService>(repository_, [config] { return *config; });
    UserSettings::Update update;
    // Saved before the scheduler is built, so no pass can see a different limit.
    update.maxConcurrentTasks = 1;
    ASSERT_TRUE(awaitTask(settings_->update(update)).isSuccess());
    DownloadScheduler::Collaborators c;
    c.tasks = tasks_;
    c.service = service_;
    c.settings = settings_;
    c.membership = std::make_shared<MembershipService>();
    c.deviceState = std::make_shared<UnsupportedDeviceStateService>();
    c.engine = engine_;
    // Clock and timers are raw pointers to the same fixture object, so the scheduler must be gone
    // before that object is.
    c.clock = &clock_;
    c.timers = &clock_;
    scheduler_ = std::make_shared<DownloadScheduler>(c);
  }
  // The order matters: dispose first, then wait for a pass in progress to end, then release the
  // scheduler, and only then let the base fixture tear down what the pass was using.
  void TearDown() override {
    scheduler_->dispose();
    spinUntil([this] { return !scheduler_->isPassRunning(); }, 10000);
    scheduler_.reset();
    TaskOperationsTest::TearDown();
  }
  // The offset sets the creation time, which orders tasks that have no rank yet.
  Task queued(const QString &id, qint64 index, int createdOffset, bool pinned = false) {
    Task t = makeTask(id, QStringLiteral("r"), index, TaskStatus::queued, kHash);
    t.userId = QStringLiteral("u1");
    t.createdAt = at(createdOffset);
    t.pinned = pinned;
    saveTask(t);
    return t;
  }
  // A task that was not ranked yields the text <null>, which is how the test tells an untouched
  // row from rank 0.
  QString rank(const QString &id) { return scalar(QStringLiteral("SELECT user_rank FROM tasks WHERE id = ?"), {id}); }

  std::shared_ptr<RemoteConfig> config_ = std::make_shared<RemoteConfig>(RemoteConfig::bundled());
  std::shared_ptr<SettingsRepository> repository_;
  std::shared_ptr<SettingsService> settings_;
  std::shared_ptr<DownloadScheduler> scheduler_;
};

// The queue starts as p, q1, q2, q3 by creation time, with p pinned and no ranks stored.
TEST_F(QueueOperationsTest, MovesOnlyPastEqualTasksAndFinishedTasksCannotContinue) {
  addResource(QStringLiteral("r"), 6);
  seed(QStringLiteral("running"), 5, TaskStatus::downloading);  // fills the one slot
  queued(QStringLiteral("p"), 0, 0, true);
  queued(QStringLiteral("q1"), 1, 1);
  queued(QStringLiteral("q2"), 2, 2);
  queued(QStringLiteral("q3"), 3, 3);

  // Ends of the queue and a pinned neighbour: nothing moves, and that is no failure.
  for (auto [id, step] : {std::pair{"q3", 1}, std::pair{"p", -1}, std::pair{"q1", -1}}) {
    SCOPED_TRACE(id);
    // A move that has nowhere to go succeeds without writing ranks, so the order still rests on
    // creation time.
    EXPECT_TRUE(awaitTask(scheduler_->moveInQueue(QString::fromLatin1(id), step), 20000).isSuccess());
    EXPECT_EQ(rank(QString::fromLatin1(id)), QStringLiteral("<null>"));
  }
  ASSERT_TRUE(awaitTask(scheduler_->moveInQueue(QStringLiteral("q3"), -1), 20000).isSuccess());
  // Moving q3 up one step swaps it with q2 and numbers the whole queue in steps of ten: p 0, q1
  // 10, q3 20, q2 30. The pinned task gets a rank as well, although it did not move.
  EXPECT_EQ(rank(QStringLiteral("p")), QStringLiteral("0"));
  EXPECT_EQ(rank(QStringLiteral("q1")), QStringLiteral("10"));
  EXPECT_EQ(rank(QStringLiteral("q3")), QStringLiteral("20"));
  EXPECT_EQ(rank(QStringLiteral("q2")), QStringLiteral("30"));

  // A running task has no place in the queue, so this is a refusal with a text, unlike the moves
  // at the ends.
  EXPECT_EQ(failureText(awaitTask(scheduler_->moveInQueue(QStringLiteral("running"), 1), 20000)),
            QStringLiteral("只有排队中的任务可以调整顺序"));

  seed(QStringLiteral("f"), 4, TaskStatus::failed);
  EXPECT_EQ(failureText(awaitTask(scheduler_->startTaskNow(QStringLiteral("f")), 20000)),
            QStringLiteral("任务已结束，不能继续"));
}

}  // namespace
}  // namespace ovra::downloads_test
