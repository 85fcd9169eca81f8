// The task record, the task store's queries and streams, and the local-file store, on a real database.

#include "app/core/storage_service.h"
#include "app/downloads/domain/files/local_file_repository.h"
#include "app/downloads/domain/tasks/task_repository.h"
#include "downloads_test_support.h"

#include <QFile>
#include <QUrl>

namespace ovra::downloads_test {
namespace {

// Text that matches no known value never makes reading a row fail: the status falls back to
// waiting, the priority to normal and the protocol to unknown.
TEST(TaskRecord, UnknownStoredTextsTakeTheirDefaults) {
  db::TaskRow row;
  row.id = QStringLiteral("t");
  row.status = QStringLiteral("archived");
  row.priority = QStringLiteral("urgent");
  row.protocol = QStringLiteral("gopher");
  // The optional priority is tried with a null text, an unknown text and a known one. The first
  // two must both read as no value, so a bad entry cannot turn into a real priority; only "vip"
  // yields one.
  row.acceleratePriority = QString();
  Task task = Task::fromRow(row);
  EXPECT_EQ(task.status, TaskStatus::waiting);
  EXPECT_EQ(task.priority, TaskPriority::normal);
  EXPECT_EQ(task.protocol, TransferProtocol::unknown);
  EXPECT_FALSE(task.acceleratePriority.has_value());
  row.acceleratePriority = QStringLiteral("turbo");
  EXPECT_FALSE(Task::fromRow(row).acceleratePriority.has_value());
  row.acceleratePriority = QStringLiteral("vip");
  EXPECT_EQ(Task::fromRow(row).acceleratePriority, TaskPriority::vip);
}

// Two tasks that differ only in engineTaskId and fileIndex count as equal, while a change in
// progress makes them differ. The second half covers how copyWith merges a set of changes into a
// copy.
TEST(TaskRecord, EqualityIgnoresEngineIdentityAndCopyWithClearsErrors) {
  Task a = makeTask(QStringLiteral("t1"), QStringLiteral("r"), 0, TaskStatus::failed, QStringLiteral("aa"));
  Task b = a;
  b.engineTaskId = QStringLiteral("bb");
  b.fileIndex = 7;
  EXPECT_EQ(a, b);
  b.progress = 0.5;
  EXPECT_FALSE(a == b);

  a.errorCode = QStringLiteral("OLD");
  TaskChanges clear;
  clear.errorCode = QStringLiteral("NEW");
  // Both a new code and the clear flag are set here. The flag wins, so the copy ends with no error
  // code at all rather than with "NEW".
  clear.clearErrorCode = true;
  const Task cleared = a.copyWith(TaskStatus::downloading, clear);
  EXPECT_FALSE(cleared.errorCode.has_value());
  TaskChanges progress;
  progress.progress = 0.125;
  // Fields left unset in the changes keep their old value, so "OLD" survives a change of status;
  // dropping an error code takes the explicit flag.
  const Task kept = a.copyWith(TaskStatus::paused, progress);
  EXPECT_EQ(kept.errorCode, QStringLiteral("OLD"));
  // The progress is a fraction and is printed as a percentage: 0.125 becomes 12.5%.
  EXPECT_EQ(kept.toString(), QStringLiteral("Task(t1, paused, 12.5%)"));
  EXPECT_EQ(kept.createdAt, a.createdAt);
}

// Five statuses have a file status of their own name; waiting, parsing, verifying and deleted all
// share "notDownloaded".
TEST(TaskRecord, FileStatusFollowsTaskStatus) {
  const std::vector<std::pair<TaskStatus, const char *>> cases{
      {TaskStatus::completed, "completed"},   {TaskStatus::downloading, "downloading"},
      {TaskStatus::queued, "queued"},         {TaskStatus::paused, "paused"},
      {TaskStatus::failed, "failed"},         {TaskStatus::waiting, "notDownloaded"},
      {TaskStatus::parsing, "notDownloaded"}, {TaskStatus::verifying, "notDownloaded"},
      {TaskStatus::deleted, "notDownloaded"}};
  for (const auto &[status, expected] : cases) {
    // Every case fails on this same line, so the status text is added to tell which one it was.
    EXPECT_EQ(fileDownloadStatusForTask(status), QString::fromLatin1(expected)) << taskStatusText(status).toStdString();
  }
}

// Adds a TaskRepository on the fixture's database, with a current user that a test can switch
// after the repository has been built.
class TaskStoreTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because it opens the database_ that the repository is
    // given.
    DatabaseFixture::SetUp();
    repo_ = std::make_unique<TaskRepository>(database_, userGetter(user_));
  }
  // The getter built from this pointer reads the value at each call, so assigning to *user_
  // affects the next query. It starts empty, which means no current user.
  std::shared_ptr<std::optional<QString>> user_ = std::make_shared<std::optional<QString>>();
  std::unique_ptr<TaskRepository> repo_;
};

// With no current user the lists show all three rows. With "u1" set they show that user's rows and
// the rows without a user, and only the row of "u2" drops out.
TEST_F(TaskStoreTest, UserFilterShowsOwnAndOwnerlessRows) {
  Task mine = makeTask(QStringLiteral("mine"), QStringLiteral("r"), 0, TaskStatus::waiting);
  mine.userId = QStringLiteral("u1");
  Task theirs = makeTask(QStringLiteral("theirs"), QStringLiteral("r"), 1, TaskStatus::waiting);
  theirs.userId = QStringLiteral("u2");
  Task nobody = makeTask(QStringLiteral("nobody"), QStringLiteral("r"), 2, TaskStatus::waiting);
  for (const Task &t : {mine, theirs, nobody}) saveTask(t);

  // Sorts the ids, so the comparison does not depend on the order in which a query returns its
  // rows.
  const auto ids = [](const std::vector<Task> &tasks) {
    QStringList out;
    for (const Task &t : tasks) out << t.id;
    out.sort();
    return out;
  };
  EXPECT_EQ(ids(awaitTask(repo_->listAll()).value()), (QStringList{"mine", "nobody", "theirs"}));
  *user_ = QStringLiteral("u1");
  EXPECT_EQ(ids(awaitTask(repo_->listAll()).value()), (QStringList{"mine", "nobody"}));
  EXPECT_EQ(ids(awaitTask(repo_->listByStatuses({TaskStatus::waiting})).value()), (QStringList{"mine", "nobody"}));
  // Keyed queries see every user's rows.
  EXPECT_TRUE(awaitTask(repo_->findById(QStringLiteral("theirs"))).value().has_value());
}

// The status filter has to apply before the limit. Rows t0 to t3 are waiting with times 0, 10, 20
// and 30, and t4 is the newest at 40 but paused. A limit of 2 must give t3 and t2; a limit applied
// first would have spent one place on t4.
TEST_F(TaskStoreTest, ListByStatusesIsNewestFirstAndLimited) {
  for (int i = 0; i < 5; ++i) {
    Task t = makeTask(QStringLiteral("t%1").arg(i), QStringLiteral("r"), i,
                      i == 4 ? TaskStatus::paused : TaskStatus::waiting);
    // The creation time is the same for all five rows, so it cannot be what puts them in order.
    t.updatedAt = at(i * 10);
    saveTask(t);
  }
  const auto tasks = awaitTask(repo_->listByStatuses({TaskStatus::waiting}, 2)).value();
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].id, QStringLiteral("t3"));
  EXPECT_EQ(tasks[1].id, QStringLiteral("t2"));
}

// The error code always follows the latest status update: a call without a code removes the stored
// one, and a call with a code stores that one.
TEST_F(TaskStoreTest, UpdateStatusReplacesTheErrorCode) {
  Task t = makeTask(QStringLiteral("t"), QStringLiteral("r"), 0, TaskStatus::failed);
  t.errorCode = QStringLiteral("OLD");
  saveTask(t);
  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("t"), TaskStatus::waiting)).isSuccess());
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::waiting);
  EXPECT_FALSE(loadTask(QStringLiteral("t")).errorCode.has_value());
  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("t"), TaskStatus::failed, QStringLiteral("X"))).isSuccess());
  EXPECT_EQ(loadTask(QStringLiteral("t")).errorCode, QStringLiteral("X"));
}

// The event path's writes: progress columns only, and only on rows still in the status they were read in.
TEST_F(TaskStoreTest, ProgressWritesSkipRowsChangedSinceTheirRead) {
  // These copies in memory stay as they were read, still downloading and not pinned, while the
  // stored rows move on below.
  Task moving = makeTask(QStringLiteral("moving"), QStringLiteral("r"), 0, TaskStatus::downloading);
  Task paused = makeTask(QStringLiteral("paused"), QStringLiteral("r"), 1, TaskStatus::downloading);
  for (const Task &t : {moving, paused}) saveTask(t);
  // Meanwhile: one row is paused, the other pinned, a third removed.
  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("paused"), TaskStatus::paused)).isSuccess());
  // Pinning leaves the status alone, so this row still accepts the progress write. The copy in
  // memory knows nothing of the pin, so writing the whole row back would undo it.
  awaitTask(database_->tasksDao().setPinned(QStringLiteral("moving"), true, at(50)));

  TaskChanges changes;
  changes.progress = 0.5;
  changes.downloadedBytes = 500;
  changes.etaSeconds = 7;
  changes.updatedAt = at(60);
  std::vector<TaskProgressWrite> writes;
  // The task "gone" is never saved, which gives the same situation as a row deleted between the
  // read and the write.
  for (const Task &t :
       {moving, paused, makeTask(QStringLiteral("gone"), QStringLiteral("r"), 2, TaskStatus::downloading)}) {
    // The second value is the status the row was read in. The write takes effect only while the
    // stored row still has that status.
    writes.push_back(TaskProgressWrite{t.copyWith(TaskStatus::downloading, changes), TaskStatus::downloading});
  }
  const auto written = awaitTask(repo_->saveProgress(writes));
  ASSERT_TRUE(written.isSuccess());
  // The result names the rows that were really written. Skipped rows are no error: three writes go
  // in, the call succeeds, and only "moving" comes back.
  EXPECT_EQ(written.value(), QSet<QString>{QStringLiteral("moving")});

  const Task movedOn = loadTask(QStringLiteral("moving"));
  EXPECT_EQ(movedOn.downloadedBytes, 500);
  EXPECT_EQ(movedOn.etaSeconds, 7);
  EXPECT_TRUE(movedOn.pinned) << "a column the event never decides is kept";
  EXPECT_EQ(loadTask(QStringLiteral("paused")).status, TaskStatus::paused);
  EXPECT_EQ(loadTask(QStringLiteral("paused")).downloadedBytes, 0);
  EXPECT_FALSE(awaitTask(repo_->findById(QStringLiteral("gone"))).value().has_value()) << "a removed row stays removed";
}

// Neither a whole-row save nor an event's progress write stores more bytes than the file has, or fewer
// than none; a row whose size is not known yet keeps what it was given.
TEST_F(TaskStoreTest, RowsNeverHoldMoreBytesThanTheFileSize) {
  // The first two numbers go into the task, and the third is what the row must hold afterwards on
  // either write path.
  struct BytesCase {
    qint64 downloaded;
    qint64 total;
    qint64 stored;
  };
  // In the third case the count is 262144 bytes above the size and is cut down to it. A total of 0
  // stands for an unknown size: 700 is then kept, but -1 still becomes 0, so the lower bound holds
  // even without a size.
  const std::vector<BytesCase> cases = {{400, 1000, 400}, {1000, 1000, 1000}, {157560889, 157298745, 157298745},
                                        {-5, 1000, 0},    {700, 0, 700},      {-1, 0, 0}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BytesCase &c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.downloaded << " of " << c.total);
    // The index in the id gives each case its own row, so no case sees the bytes that an earlier
    // one stored.
    Task t = makeTask(QStringLiteral("save%1").arg(i), QStringLiteral("r"), qint64(i), TaskStatus::downloading);
    t.downloadedBytes = c.downloaded;
    t.totalBytes = c.total;
    ASSERT_TRUE(awaitTask(repo_->save(t)).isSuccess());
    EXPECT_EQ(loadTask(t.id).downloadedBytes, c.stored) << "save";

    Task p = makeTask(QStringLiteral("progress%1").arg(i), QStringLiteral("r"), qint64(i), TaskStatus::downloading);
    // The row has to exist as downloading first, since a progress write never creates one. The
    // size arrives in the same write as the bytes, so the bound must use that new size.
    saveTask(p);
    TaskChanges changes;
    changes.downloadedBytes = c.downloaded;
    changes.totalBytes = c.total;
    const auto written = awaitTask(repo_->saveProgress(
        {TaskProgressWrite{p.copyWith(TaskStatus::downloading, changes), TaskStatus::downloading}}));
    ASSERT_TRUE(written.isSuccess());
    EXPECT_EQ(loadTask(p.id).downloadedBytes, c.stored) << "progress write";
  }
}

// Of the five tasks saved here three are listed. A task needs its resource file row and a status
// other than deleted, while the resource and the local file may be missing.
TEST_F(TaskStoreTest, ListEntriesJoinFilesResourcesAndLocalFiles) {
  addResource(QStringLiteral("r"), 3);
  saveTask(makeTask(QStringLiteral("a"), QStringLiteral("r"), 0, TaskStatus::completed));
  saveTask(makeTask(QStringLiteral("b"), QStringLiteral("r"), 1, TaskStatus::downloading));
  // Its resource file row is gone: not listed.
  saveTask(makeTask(QStringLiteral("gone"), QStringLiteral("r"), 9, TaskStatus::waiting));
  // No resource row: listed with an empty resource name.
  Task orphan = makeTask(QStringLiteral("c"), QStringLiteral("r"), 2, TaskStatus::paused);
  // Only the resource id is changed. The file id is still "r_2", which exists, so the task keeps
  // its file row and lacks just the resource.
  orphan.resourceId = QStringLiteral("missing");
  saveTask(orphan);
  // This task also points at the existing file "r_2", so its absence from the list can only come
  // from its status.
  saveTask(makeTask(QStringLiteral("del"), QStringLiteral("r"), 2, TaskStatus::deleted));
  LocalFileRepository files(database_);
  ASSERT_TRUE(awaitTask(files.upsert(LocalFile{QStringLiteral("r_0"), QStringLiteral("u1"), QStringLiteral("/x/a"), 5,
                                               true, at(0)}))
                  .isSuccess());
  // This record is stored with its existence flag off, so the entry for "b" must come without a
  // local path even though the record has one.
  ASSERT_TRUE(awaitTask(files.upsert(LocalFile{QStringLiteral("r_1"), QStringLiteral("u1"), QStringLiteral("/x/b"), 5,
                                               false, at(0)}))
                  .isSuccess());

  QObject owner;
  auto *watch = awaitTask(repo_->watchListEntries(&owner));
  // The first result arrives through the event loop, so the value is read only after the watch
  // reports that it has one.
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  std::map<QString, TaskListEntry> byId;
  for (const TaskListEntry &e : watch->current()) byId[e.task.id] = e;
  ASSERT_EQ(byId.size(), 3u);
  EXPECT_EQ(byId["a"].fileName, QStringLiteral("file0.bin"));
  EXPECT_EQ(byId["a"].resourceName, QStringLiteral("Resource r"));
  EXPECT_EQ(byId["a"].localUri, QStringLiteral("/x/a"));
  EXPECT_FALSE(byId["b"].localUri.has_value());
  EXPECT_EQ(byId["c"].resourceName, QString());

  // The signature joins file id and status for the tasks of one resource. Task "c" is left out
  // although its file is "r_2", because the match is on the task's resource id, which is
  // "missing". An empty list gives an empty text.
  EXPECT_EQ(resourceTaskSignature(watch->current(), QStringLiteral("r")),
            QStringLiteral("r_0:completed,r_1:downloading"));
  EXPECT_EQ(resourceTaskSignature({}, QStringLiteral("r")), QString());

  // A write re-runs the watch.
  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("b"), TaskStatus::paused)).isSuccess());
  // The awaited update ends when the row is written, and the watch may deliver its new list later,
  // so the test polls for the new status.
  ASSERT_TRUE(spinUntil([&] {
    for (const TaskListEntry &e : watch->current())
      if (e.task.id == QStringLiteral("b")) return e.task.status == TaskStatus::paused;
    return false;
  }));
}

// The change chain is worked out where the query runs: a write hands on only the task it changed, as
// the link after the one before it, and a deleted task as a removed id.
TEST_F(TaskStoreTest, ListChangesCarryOnlyWhatAWriteChanged) {
  addResource(QStringLiteral("r"), 3);
  saveTask(makeTask(QStringLiteral("a"), QStringLiteral("r"), 0, TaskStatus::completed));
  saveTask(makeTask(QStringLiteral("b"), QStringLiteral("r"), 1, TaskStatus::downloading));
  QObject owner;
  auto *watch = awaitTask(repo_->watchListChanges(&owner));
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  const TaskListChanges first = watch->current();
  // The first value carries the whole list, and its base version of 0 says that no earlier link
  // came before it.
  ASSERT_TRUE(first.all);
  EXPECT_EQ(first.all->size(), 2u);
  EXPECT_EQ(first.baseVersion, 0u);

  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("b"), TaskStatus::paused)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return watch->current().version > first.version; }));
  const TaskListChanges paused = watch->current();
  // The base version equals the version last seen. A reader can rely on this to tell that it
  // missed no link before applying the changes.
  EXPECT_EQ(paused.baseVersion, first.version);
  ASSERT_EQ(paused.changed.size(), 1u);
  EXPECT_EQ(paused.changed.front().task.id, QStringLiteral("b"));
  EXPECT_EQ(paused.changed.front().task.status, TaskStatus::paused);

  // Deleting is only a change of status here, and the row stays stored. The list must still report
  // it as a removed id, not as a changed task, and the full list shrinks from two to one.
  ASSERT_TRUE(awaitTask(repo_->updateStatus(QStringLiteral("a"), TaskStatus::deleted)).isSuccess());
  ASSERT_TRUE(spinUntil([&] { return watch->current().version > paused.version; }));
  EXPECT_TRUE(watch->current().changed.empty());
  EXPECT_EQ(watch->current().removed, QStringList{QStringLiteral("a")});
  EXPECT_EQ(watch->current().all->size(), 1u);
}

TEST_F(TaskStoreTest, ListEntriesHaveNoRowLimit) {
  // Asking for 0 files writes just the resource row; the loop below adds its own file rows.
  addResource(QStringLiteral("big"), 0);
  auto job = [](db::Connection &c) {
    for (int i = 0; i < 230; ++i) {
      const QString fileId = QStringLiteral("big_%1").arg(i);
      c.execute(QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, created_at, updated_at) "
                               "VALUES (?, 'big', ?, 'p', 1, 1)"),
                {fileId, qint64(i)});
      // The update time is the loop index, so the last task written, t229, is the newest and must
      // come first in the list.
      c.execute(QStringLiteral("INSERT INTO tasks (id, resource_file_id, resource_id, status, created_at, updated_at) "
                               "VALUES (?, ?, 'big', 'waiting', 1, ?)"),
                {QStringLiteral("t%1").arg(i), fileId, qint64(i)});
    }
  };
  awaitTask(database_->run(job));
  QObject owner;
  auto *watch = awaitTask(repo_->watchListEntries(&owner));
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  ASSERT_EQ(watch->current().size(), 230u);
  EXPECT_EQ(watch->current().front().task.id, QStringLiteral("t229"));
}

// The existence check looks at the disk, returns the answer and also stores it in the row, as the
// reads after each refresh show.
TEST_F(TaskStoreTest, LocalFilesByIdsAndExistenceRefresh) {
  LocalFileRepository files(database_);
  // An empty list of ids is a valid request and succeeds with an empty result.
  EXPECT_TRUE(awaitTask(files.findByResourceFiles({})).value().isEmpty());
  const QString path = dir_.filePath(QStringLiteral("present.bin"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abc");
  f.close();
  // The flag is stored as false although the file is on disk, so the true result below can only
  // come from the check itself.
  ASSERT_TRUE(awaitTask(files.upsert(LocalFile{QStringLiteral("f1"), QStringLiteral("u"),
                                               QUrl::fromLocalFile(path).toString(), 3, false, at(0)}))
                  .isSuccess());
  EXPECT_TRUE(awaitTask(files.refreshExists(QStringLiteral("f1"))).value());
  EXPECT_TRUE(awaitTask(files.findByResourceFile(QStringLiteral("f1"))).value()->exists);
  // Removing the file leaves its record in place. After the next refresh the record is still
  // found, now with its flag off.
  QFile::remove(path);
  EXPECT_FALSE(awaitTask(files.refreshExists(QStringLiteral("f1"))).value());
  EXPECT_FALSE(awaitTask(files.findByResourceFiles({QStringLiteral("f1"), QStringLiteral("none")}))
                   .value()[QStringLiteral("f1")]
                   .exists);
  // An id without a record answers false as a successful result, not as an error.
  EXPECT_FALSE(awaitTask(files.refreshExists(QStringLiteral("none"))).value());
  EXPECT_EQ(StorageService::localPathFromUri(QString()), QString());
  // A plain path without a scheme passes through unchanged, while the record above was stored as a
  // file URL.
  EXPECT_EQ(StorageService::localPathFromUri(QStringLiteral("/a/b")), QStringLiteral("/a/b"));
  EXPECT_FALSE(StorageService::fileExists(dir_.path()));  // a folder is no file
}

}  // namespace
}  // namespace ovra::downloads_test
