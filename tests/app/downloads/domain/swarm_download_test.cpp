// Downloads end to end through the real engine and a loopback seeder: the scheduler starts files within
// the concurrency, the event sync completes rows from the engine's events and the disk.

#include "support/disk_usage.h"
#include "support/engine/small_volume.h"
#include "support/engine/swarm_stack.h"

#include <fstream>

namespace ovra::downloads_test {
namespace {

constexpr qint64 kFile = 256 * 1024;

class DownloadsSwarmTest : public SwarmStackTest {};

TEST_F(DownloadsSwarmTest, ThreeOfFourFilesWithinAConcurrencyOfTwo) {
  makeSeeder({{"a.bin", kFile}, {"b.bin", kFile}, {"c.bin", kFile}, {"d.bin", kFile}}, 256 * 1024);
  openDatabase();
  seedRows({0, 1, 2});
  startStack(2);

  // The first start finds no torrent in the engine and adds it with its file; the second resumes it.
  const auto calls = relay_.calls();
  std::vector<std::string> methods;
  for (const RecordedCall &c : calls) {
    if (c.method == "resumeTask" || c.method == "addTask" || c.method == "setFilePriority") methods.push_back(c.method);
  }
  ASSERT_GE(methods.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 3),
            (std::vector<std::string>{"resumeTask", "addTask", "setFilePriority"}));
  EXPECT_EQ(relay_.callsOf("resumeTask").at(0).errorCode, "TORRENT_NOT_FOUND");
  EXPECT_EQ(relay_.callsOf("addTask").at(0).arguments["selectedFileIndexes"], (JsonMap{0}));
  EXPECT_EQ(relay_.callsOf("setFilePriority").at(0).arguments["priority"], 4);
  EXPECT_EQ(scheduler_->state().toString(),
            QStringLiteral("DownloadSchedulerState(running: 2/2, queued: 1, pauseReason: null)"));
  EXPECT_EQ(statusOf(taskId(2)), TaskStatus::waiting);

  ASSERT_TRUE(waitFor([&] {
    return statusOf(taskId(0)) == TaskStatus::completed && statusOf(taskId(1)) == TaskStatus::completed &&
           statusOf(taskId(2)) == TaskStatus::completed;
  })) << scheduler_->state().toString().toStdString();
  for (int i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(waitFor([&] { return fileOnDiskMatches(i); }, 5000));
    // The file's shown status is a write of its own after the task's: on a slow run it lands a moment later.
    EXPECT_TRUE(waitFor([&] { return fileStatus(fileId(i)) == QStringLiteral("completed"); }, 5000))
        << fileStatus(fileId(i)).toStdString();
    const Task done = loadTask(taskId(i));
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_FALSE(done.errorCode.has_value());
  }
  EXPECT_FALSE(QFileInfo::exists(diskPathOf(3))) << "the fourth file is never fetched";
  // Completion is tracked and reported after the row is written: wait for those events, then check that
  // each completed task was reported exactly once.
  EXPECT_TRUE(waitFor([&] { return tracked_->count(QStringLiteral("task_complete")) >= 3 && reports_->size() >= 3; }));
  EXPECT_EQ(tracked_->count(QStringLiteral("task_complete")), 3);
  QStringList reported = *reports_;
  reported.sort();
  EXPECT_EQ(reported, (QStringList{taskId(0), taskId(1), taskId(2)}));
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

TEST_F(DownloadsSwarmTest, ACutFileIsRecheckedAndADeselectedFileReselected) {
  // One at a time: the small file completes, then the large one downloads while the small one is cut.
  makeSeeder({{"a_small.bin", 64 * 1024}, {"b_large.bin", 3 * 1024 * 1024}}, 256 * 1024);
  openDatabase();
  seedRows({0, 1});
  startStack(1);
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::completed && fileOnDiskMatches(0); }));
  // The large file crawls while the checks below run: both need it still on its way, and how long they
  // take depends on the machine's load.
  seeder_->setUploadRateLimit(16 * 1024);
  ASSERT_TRUE(waitFor([&] { return loadTask(taskId(1)).downloadedBytes > 0; }, 20000));
  ASSERT_EQ(statusOf(taskId(1)), TaskStatus::downloading) << "the large file must still be on its way";

  // Cut the completed file by one byte behind the app's back.
  const QString cutPath = awaitTask(localFiles_->findByResourceFile(fileId(0))).value()->localUri;
  const QString stamp = loadTask(taskId(0)).updatedAt.toString(Qt::ISODate);
  {
    QFile f(cutPath);
    ASSERT_TRUE(f.resize(64 * 1024 - 1));
  }
  ASSERT_TRUE(waitFor([&] { return !relay_.callsOf("recheckTask").empty(); }, 20000));
  EXPECT_EQ(relay_.callsOf("recheckTask").size(), 1u);
  EXPECT_EQ(relay_.callsOf("recheckTask")[0].arguments["taskId"], hash().toStdString());
  // The recheck replaced the write: the row still says completed, its local file no longer exists.
  EXPECT_EQ(loadTask(taskId(0)).updatedAt.toString(Qt::ISODate), stamp);
  EXPECT_FALSE(awaitTask(localFiles_->findByResourceFile(fileId(0))).value()->exists);

  // Deselect the large file in the engine directly: the next event selects it again.
  const qint64 largeIndex = 1;
  const int selectionsBefore = int(relay_.callsOf("setFilePriority").size());
  awaitTask(engine_->setFilePriority(hash(), largeIndex, FilePriority::skip));
  ASSERT_TRUE(waitFor(
      [&] {
        for (const RecordedCall &c : relay_.callsOf("setFilePriority")) {
          if (c.arguments["fileIndex"] == largeIndex && c.arguments["priority"] == 4)
            return int(relay_.callsOf("setFilePriority").size()) > selectionsBefore + 1;
        }
        return false;
      },
      20000));

  seeder_->setUploadRateLimit(0);
  ASSERT_TRUE(waitFor([&] {
    return statusOf(taskId(0)) == TaskStatus::completed && statusOf(taskId(1)) == TaskStatus::completed &&
           fileOnDiskMatches(0) && fileOnDiskMatches(1);
  })) << static_cast<int>(statusOf(taskId(0)))
      << " " << static_cast<int>(statusOf(taskId(1)));
  EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("completed"));
  EXPECT_EQ(relay_.callsOf("recheckTask").size(), 1u);
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

TEST_F(DownloadsSwarmTest, ARestartLosesNoRowAndResumesFromTheBytesOnDisk) {
  makeSeeder({{"a.bin", 64 * 1024}, {"b.bin", 2 * 1024 * 1024}, {"c.bin", 2 * 1024 * 1024}}, 192 * 1024);
  openDatabase();
  seedRows({0, 1, 2});
  // One file at a time before the stop: files fetched together share the seeder, and the library may take
  // the small file's last pieces after the large file's, so "a complete, b midway" would be luck.
  startStack(1);
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::completed && fileOnDiskMatches(0); }));
  // Held back until the stop, so the stop finds it midway however loaded the machine is.
  seeder_->setUploadRateLimit(48 * 1024);
  ASSERT_TRUE(waitFor([&] { return loadTask(taskId(1)).downloadedBytes > 256 * 1024; }));
  const qint64 before = loadTask(taskId(1)).downloadedBytes;
  ASSERT_LT(before, 2 * 1024 * 1024) << "stopped mid-download";

  stopStack(true);
  seeder_->setUploadRateLimit(192 * 1024);
  ASSERT_TRUE(QFile::remove(diskPathOf(0)));
  startStack(2);

  // Nothing lost; the deleted file's task failed; the interrupted ones were queued again.
  EXPECT_EQ(awaitTask(tasks_->listAll()).value().size(), 3u);
  EXPECT_EQ(loadTask(taskId(0)).status, TaskStatus::failed);
  EXPECT_EQ(loadTask(taskId(0)).errorCode, QStringLiteral("TASK_LOCAL_FILE_MISSING"));
  EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("notDownloaded"));
  qint64 lowest = std::numeric_limits<qint64>::max();
  QStringList seen;  // what the row went through, for the failure message
  ASSERT_TRUE(waitFor(
      [&] {
        const Task b = loadTask(taskId(1));
        const QString state = taskStatusText(b.status) + QLatin1Char(':') + QString::number(b.downloadedBytes);
        if (seen.isEmpty() || seen.last() != state) seen << state;
        if (b.status == TaskStatus::downloading || b.status == TaskStatus::completed)
          lowest = std::min(lowest, b.downloadedBytes);
        return b.status == TaskStatus::completed && statusOf(taskId(2)) == TaskStatus::completed;
      },
      90000));
  // Whole verified pieces survive the stop; a piece still in flight may be fetched again.
  const qint64 piece = 16 * 1024;
  EXPECT_GE(lowest, before / piece * piece) << "the download went back below what the row had before the stop: "
                                            << seen.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(waitFor([&] { return fileOnDiskMatches(1) && fileOnDiskMatches(2); }, 5000));
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

// A resource imported in this session leaves its torrent in the engine with its metadata only; a later
// download of one of its files must start on that torrent, fetch only that file and complete.
TEST_F(DownloadsSwarmTest, AFileOfATorrentParsedInThisSessionDownloadsAlone) {
  makeSeeder({{"a.bin", kFile}, {"b.bin", kFile}, {"c.bin", kFile}}, 0);
  openDatabase();
  startStack(2);
  const TorrentTaskHandle parsed = awaitTask(engine_->addMagnet(QString::fromStdString(seeder_->magnet())));
  ASSERT_EQ(parsed.taskId, hash());
  // The wait outlasts the engine's own limit for the metadata, so a slow fetch fails as a timeout, not an abort.
  ASSERT_EQ(awaitTask(engine_->fetchMetadata(parsed.taskId, 30000), 40000).files.size(), 3u);

  seedRows({1});
  ASSERT_TRUE(awaitTask(scheduler_->startTaskNow(taskId(1))).isSuccess());
  // The engine holds the parsed torrent: it resumes it, and the file asked for next makes it a download.
  ASSERT_EQ(relay_.callsOf("resumeTask").size(), 1u);
  EXPECT_TRUE(relay_.callsOf("resumeTask")[0].answered);
  EXPECT_EQ(relay_.callsOf("resumeTask")[0].errorCode, "");
  EXPECT_TRUE(relay_.callsOf("addTask").empty());
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(1)) == TaskStatus::completed && fileOnDiskMatches(1); }, 30000))
      << static_cast<int>(statusOf(taskId(1))) << " " << loadTask(taskId(1)).downloadedBytes;
  EXPECT_EQ(fileStatus(fileId(1)), QStringLiteral("completed"));
  for (int other : {0, 2}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(QFileInfo::exists(diskPathOf(other))) << "a file nobody chose is never fetched";
    EXPECT_NE(fileStatus(fileId(other)), QStringLiteral("completed"));
  }
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

// The download folder fills up: the row fails and stays; once there is room, 继续任务 finishes it.
TEST_F(DownloadsSwarmTest, AFullDiskFailsTheRowAndResumingFinishesItOnceThereIsRoom) {
  testing::SmallVolume volume(root_.toStdString(), "1m");
  if (!volume.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs for the downloads (" << volume.error() << "); run as root";
  // What is left next to the filler holds less than the file.
  const std::string filler = root_.toStdString() + "/filler";
  {
    std::ofstream out(filler, std::ios::binary);
    out << std::string(700 * 1024, 'x');
    ASSERT_TRUE(out.good());
  }
  makeSeeder({{"a.bin", 512 * 1024}}, 0);
  openDatabase();
  seedRows({0});
  startStack(1);
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::failed; }, 30000))
      << "a download that cannot write stays " << static_cast<int>(statusOf(taskId(0)));
  EXPECT_EQ(loadTask(taskId(0)).errorCode, QStringLiteral("TORRENT_TASK_FAILED"));
  EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("failed"));
  EXPECT_EQ(awaitTask(tasks_->listAll()).value().size(), 1u);

  std::filesystem::remove(filler);
  ASSERT_TRUE(awaitTask(service_->resumeTask(taskId(0))).isSuccess());
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::completed && fileOnDiskMatches(0); }, 30000))
      << static_cast<int>(statusOf(taskId(0)));
  EXPECT_FALSE(loadTask(taskId(0)).errorCode.has_value());
  EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("completed"));
}

// A pause must hold: the paused file gets no payload while its sibling goes on, the torrent stops (and
// shares nothing) once no file of it is left running, and a resume completes both files. The engine's
// reply to the first pause is held back while the engine already sends events about the file it took
// out of the selection, as happens when the reply is slower than the next event: those events must not
// pull the file back into the download.
TEST_F(DownloadsSwarmTest, APausedFileGetsNoPayloadUntilItIsResumed) {
  constexpr qint64 kFileSize = 5 * 1024 * 1024;
  makeSeeder({{"a.bin", kFileSize}, {"b.bin", kFileSize}}, 256 * 1024);
  openDatabase();
  seedRows({0, 1});
  startStack(2);
  const auto engineBytes = [this](int index) -> qint64 {
    const auto snapshot = awaitTask(engine_->getTaskSnapshot(hash()));
    const TorrentFileProgress *file = snapshot ? snapshot->fileEntry(index) : nullptr;
    return file ? file->downloadedBytes : -1;
  };
  ASSERT_TRUE(waitFor([&] { return engineBytes(0) > 0 && engineBytes(1) > 0; }, 30000));

  // Heard after the event sync, which has taken each event in hand by the time it arrives here.
  auto deselected = std::make_shared<bool>(false);
  const auto listening = engine_->listen([deselected](const TorrentEngineEvent &event) {
    const TorrentFileProgress *file = event.snapshot ? event.snapshot->fileEntry(0) : nullptr;
    if (file && !file->selected) *deselected = true;
  });
  relay_.holdNextReply("setFilePriority");
  auto pause = scheduler_->pauseTask(taskId(0));
  // An event that shows the file out of the selection is applied while the reply is still on its way.
  ASSERT_TRUE(waitFor([&] { return relay_.replyHeld() && *deselected && sync_->isIdle(); }, 10000));
  relay_.releaseHeldReply();
  ASSERT_TRUE(awaitTask(std::move(pause), 10000).isSuccess());
  EXPECT_EQ(statusOf(taskId(0)), TaskStatus::paused);
  EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("paused"));

  // The sibling keeps the torrent running. Blocks of the paused file asked for before the pause may still
  // come in; the seeder serves a connection's requests in order, so once the sibling has fetched another
  // MiB (more than the library asks for ahead of time) they have. From then on, while the sibling
  // fetches another MiB, the paused file gets nothing.
  const auto siblingGains = [&](qint64 bytes) {
    const qint64 from = engineBytes(1);
    ASSERT_LT(from + bytes, kFileSize) << "the sibling must still be on its way";
    ASSERT_TRUE(waitFor([&] { return engineBytes(1) >= from + bytes; }, 60000));
  };
  siblingGains(1024 * 1024);
  const qint64 pausedAt = engineBytes(0);
  const qint64 pausedOnDisk = testing::dataBytes(diskPathOf(0));
  siblingGains(1024 * 1024);
  EXPECT_EQ(engineBytes(0), pausedAt) << "the paused file went on downloading";
  EXPECT_EQ(testing::dataBytes(diskPathOf(0)), pausedOnDisk) << "the paused file grew on disk";
  EXPECT_EQ(statusOf(taskId(0)), TaskStatus::paused);

  // The last running file paused: the torrent itself stops, and nothing moves for seconds at a rate that
  // would otherwise move half a MiB meanwhile.
  ASSERT_TRUE(awaitTask(scheduler_->pauseTask(taskId(1))).isSuccess());
  ASSERT_TRUE(waitFor(
      [&] {
        const auto snapshot = awaitTask(engine_->getTaskSnapshot(hash()));
        return snapshot && snapshot->status == TaskStatus::paused;
      },
      10000));
  const qint64 heldA = engineBytes(0);
  const qint64 heldB = engineBytes(1);
  const qint64 seederSent = seeder_->uploadedPayload();
  ASSERT_LT(heldB, kFileSize);
  EXPECT_FALSE(waitFor(
      [&] { return engineBytes(0) != heldA || engineBytes(1) != heldB || seeder_->uploadedPayload() > seederSent; },
      2000))
      << "a paused torrent moved data";

  // Resumed, both go on from where they were and complete byte for byte.
  seeder_->setUploadRateLimit(0);
  ASSERT_TRUE(awaitTask(scheduler_->startTaskNow(taskId(0))).isSuccess());
  ASSERT_TRUE(awaitTask(scheduler_->startTaskNow(taskId(1))).isSuccess());
  ASSERT_TRUE(waitFor(
      [&] {
        return statusOf(taskId(0)) == TaskStatus::completed && statusOf(taskId(1)) == TaskStatus::completed &&
               fileOnDiskMatches(0) && fileOnDiskMatches(1);
      },
      60000))
      << static_cast<int>(statusOf(taskId(0))) << " " << static_cast<int>(statusOf(taskId(1)));
  EXPECT_EQ(loadTask(taskId(0)).downloadedBytes, kFileSize);
  EXPECT_EQ(loadTask(taskId(1)).downloadedBytes, kFileSize);
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

// A file paused while its last blocks were on their way: they land, so the engine holds it whole but out
// of the selection, the torrent finished for the sibling, and the row says paused. Resumed, the file is
// complete at once, whichever of the engine's report and its replies to the resume comes first; the row
// stays completed, also after a restart.
TEST_F(DownloadsSwarmTest, AFileThatArrivedWholeWhilePausedIsCompletedByItsResume) {
  const struct {
    const char *name;
    // The engine's reply to this call of the resume is held back until the engine reports the torrent
    // finished and that report is applied.
    const char *heldReply;
  } cases[] = {
      {"finished before the file is selected again", "resumeTask"},
      {"reported before the selection is answered", "setFilePriority"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    base_ = dir_.path() + QLatin1Char('/') + QLatin1String(c.heldReply);
    root_ = base_ + QStringLiteral("/root");
    metadata_ = (base_ + QStringLiteral("/metadata")).toStdString();
    makeSeeder({{"a.bin", kFile}, {"b.bin", 64 * 1024}}, 0);
    openDatabase();
    seedRows({0, 1});
    startStack(2);
    ASSERT_TRUE(waitFor(
        [&] {
          return statusOf(taskId(0)) == TaskStatus::completed && statusOf(taskId(1)) == TaskStatus::completed &&
                 fileOnDiskMatches(0) && fileOnDiskMatches(1);
        },
        30000));
    awaitTask(engine_->setFilePriority(hash(), 0, FilePriority::skip));
    ASSERT_TRUE(waitFor([&] { return sync_->isIdle(); }, 10000));
    ASSERT_TRUE(awaitTask(tasks_->updateStatus(taskId(0), TaskStatus::paused)).isSuccess());

    const auto engineStatus = [this] {
      const auto snapshot = awaitTask(engine_->getTaskSnapshot(hash()));
      return snapshot ? snapshot->status : TaskStatus::waiting;
    };
    relay_.holdNextReply(c.heldReply);
    auto resume = service_->resumeTask(taskId(0));
    ASSERT_TRUE(waitFor(
        [&] { return relay_.replyHeld() && engineStatus() == TaskStatus::completed && sync_->isIdle(); }, 20000));
    relay_.releaseHeldReply();
    ASSERT_TRUE(awaitTask(std::move(resume), 10000).isSuccess());
    EXPECT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::completed && sync_->isIdle(); }, 20000))
        << "the resumed file stays " << static_cast<int>(statusOf(taskId(0)));
    EXPECT_EQ(fileStatus(fileId(0)), QStringLiteral("completed"));

    stopStack();
    startStack(2);
    EXPECT_EQ(statusOf(taskId(0)), TaskStatus::completed) << "the completed row did not survive the restart";
    EXPECT_TRUE(fileOnDiskMatches(0));
    stopStack(true);
    seeder_.reset();
  }
}

}  // namespace
}  // namespace ovra::downloads_test

namespace ovra::downloads_test {
namespace {

// After a restart the resource's stored link may name no peer (the list synced from the service keeps
// only its trackers). Another file of the same torrent, chosen then, still reaches the seeder the first
// download was served by.
TEST_F(DownloadsSwarmTest, AfterARestartADownloadReachesThePeersItsTorrentKnew) {
  makeSeeder({{"a.bin", 64 * 1024}, {"b.bin", kFile}}, 0);
  openDatabase();
  seedRows({0});
  startStack(1);
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(0)) == TaskStatus::completed && fileOnDiskMatches(0); }, 30000));
  stopStack();

  const QString bareLink = QStringLiteral("magnet:?xt=urn:btih:") + hash() + QStringLiteral("&dn=Pack");
  auto relink = [bareLink](db::Connection &c) {
    c.execute(QStringLiteral("UPDATE resources SET magnet = ? WHERE id = 'res'"), {bareLink});
  };
  awaitTask(database_->run(relink));
  Task next = makeTask(taskId(1), QString::fromLatin1(kResource), 1, TaskStatus::waiting, hash());
  next.userId = QStringLiteral("u1");
  next.createdSeq = 5;
  awaitTask(database_->tasksDao().insertRow(next.toCompanion()));

  startStack(1);
  ASSERT_TRUE(waitFor([&] { return statusOf(taskId(1)) == TaskStatus::completed && fileOnDiskMatches(1); }, 30000))
      << "the seeder was never reached: " << static_cast<int>(statusOf(taskId(1)));
  ASSERT_FALSE(relay_.callsOf("addTask").empty());
  EXPECT_EQ(relay_.callsOf("addTask").back().arguments["magnet"], bareLink.toStdString());
}

}  // namespace
}  // namespace ovra::downloads_test
