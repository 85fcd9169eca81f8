/*
 * Runs seeder, database and app services inside one test process, all under a single base folder.
 * A test makes the seeder first, since the seeded rows take their hash, magnet and paths from it,
 * then opens the database, seeds rows and starts the stack. Starting wires the collaborators from
 * storage up to the scheduler, and stopping releases them from the scheduler down to the engine.
 * The user, remote config and recorded lists sit behind shared pointers that outlive a stop, so a
 * second start carries on with the same ones.
 */
#pragma once
// The whole downloads core on real parts for swarm tests: a real database file and storage root, the real
// engine behind the recording relay, a loopback seeder, and the task service, event sync, settings and
// scheduler on the system clock. The stack can be stopped and started again on the same folders.

#include "app/data/daos/local_settings_dao.h"
#include "app/downloads/domain/engine/task_engine_sync.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "app/downloads/downloads_test_support.h"
#include "app/downloads/repository_resources.h"
#include "support/engine/engine_relay.h"
#include "support/swarm/loopback_swarm.h"

#include <QDir>

#include <filesystem>
#include <tuple>

namespace ovra::downloads_test {

using testing::EngineRelay;
using testing::loopbackEngineOptions;
using testing::RecordedCall;

class SwarmStackTest : public ::testing::Test {
 protected:
  static constexpr const char *kResource = "res";
  static constexpr const char *kChildDirVariable = "OVRA_DOWNLOADS_CHILD_DIR";

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // A child process started by a crash test works in its parent's folder.
    base_ = qEnvironmentVariableIsSet(kChildDirVariable) ? qEnvironmentVariable(kChildDirVariable) : dir_.path();
    root_ = base_ + QStringLiteral("/root");
    metadata_ = (base_ + QStringLiteral("/metadata")).toStdString();
  }
  void TearDown() override { stopStack(); }

  // Files are named so that their listed order is the torrent's (the library sorts them by path).
  // withheld: torrent bytes whose pieces the seeder lacks until seeder_->releaseWithheld().
  void makeSeeder(std::vector<swarm::SwarmFile> files, int uploadRateLimit,
                  std::pair<int64_t, int64_t> withheld = {0, 0}) {
    // A failed assertion in this helper returns from the helper only, so the test body still
    // continues after it.
    swarm::LoopbackSeeder::Options o;
    o.v1Only = true;  // no pad files: library indexes are the listed order
    o.uploadRateLimit = uploadRateLimit;
    std::tie(o.withheldFrom, o.withheldTo) = withheld;
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(
        std::filesystem::path((base_ + QStringLiteral("/swarm")).toStdString()), "Pack", std::move(files), o);
    // seedRows writes the loop index as file_index and tasks use the same number, so a file at
    // another index in the torrent would make a task fetch the wrong one.
    for (std::size_t i = 0; i < seeder_->files().size(); ++i) {
      ASSERT_EQ(seeder_->fileIndexOf(seeder_->files()[i].path), int(i));
    }
  }
  QString hash() const { return QString::fromStdString(seeder_->infoHash()); }
  // Must match the ids seedRows inserts: index 3 gives "res_3" here and in the resource_files row.
  QString fileId(int index) const { return QStringLiteral("res_%1").arg(index); }
  QString taskId(int index) const { return QStringLiteral("task%1").arg(index); }

  // The resource of the seeder's torrent and a waiting task for each chosen file.
  void seedRows(const std::vector<int> &chosen) {
    const QString magnet = QString::fromStdString(seeder_->magnet());
    const QString infoHash = hash();
    std::vector<swarm::SwarmFile> files = seeder_->files();
    std::vector<QString> paths;
    for (std::size_t i = 0; i < files.size(); ++i) paths.push_back(QString::fromStdString(seeder_->torrentPath(i)));
    // The job captures copies of all it reads, so it touches neither the fixture nor the seeder
    // while it runs.
    auto job = [magnet, infoHash, files, paths](db::Connection &c) {
      c.execute(QStringLiteral(
                    "INSERT INTO resources (id, user_id, info_hash, magnet, name, total_size, file_count, status, "
                    "vault_flag, created_at, updated_at) VALUES ('res', 'u1', ?, ?, 'Pack', 0, ?, 'ready', 0, 1, 1)"),
                {infoHash, magnet, qint64(files.size())});
      for (std::size_t i = 0; i < files.size(); ++i) {
        // The name is the part of the path after its last slash: "Pack/a.bin" is stored with the
        // name "a.bin".
        c.execute(
            QStringLiteral("INSERT INTO resource_files (id, resource_id, file_index, path, name, size, created_at, "
                           "updated_at) VALUES (?, 'res', ?, ?, ?, ?, 1, 1)"),
            {QStringLiteral("res_%1").arg(i), qint64(i), paths[i], paths[i].section(QLatin1Char('/'), -1),
             qint64(files[i].size)});
      }
    };
    awaitTask(database_->run(job));
    // Creation order follows the list, not the file index: chosen {2, 0} gives task2 sequence 0
    // and task0 sequence 1.
    int created = 0;
    for (int index : chosen) {
      Task t = makeTask(taskId(index), QString::fromLatin1(kResource), index, TaskStatus::waiting, hash());
      t.userId = QStringLiteral("u1");
      t.createdAt = at(created);
      t.createdSeq = created++;
      awaitTask(database_->tasksDao().insertRow(t.toCompanion()));
    }
  }

  // Kept apart from startStack so that rows can be in place before the scheduler makes its first
  // pass.
  void openDatabase() {
    QDir().mkpath(base_ + QStringLiteral("/db"));
    database_ = awaitTask(db::AppDatabase::open(base_ + QStringLiteral("/db")));
  }

  // Builds and starts everything; the settings are written first.
  void startStack(int concurrency, bool autoResume = true) {
    // A database left open by an earlier stopStack is reused; after a stop that closed it, the
    // same folder is opened again.
    if (!database_) openDatabase();
    relay_.startEngine(loopbackEngineOptions(metadata_));
    // The lambda owns a copy of the root path, so the storage service does not depend on the
    // fixture's member.
    storage_ = std::make_shared<StorageService>([root = root_] { return root; });
    storage_->initialize();
    tasks_ = std::make_shared<TaskRepository>(database_, userGetter(user_));
    localFiles_ = std::make_shared<LocalFileRepository>(database_);
    engine_ = std::make_shared<TorrentEngine>(std::make_shared<TorrentBridge>(relay_.appMessenger()));
    TaskService::Collaborators c;
    c.tasks = tasks_;
    c.localFiles = localFiles_;
    c.resources = repositoryTaskResources(database_, user_);
    c.engine = engine_;
    c.storage = storage_;
    auto tracked = tracked_;
    // Only the event name is kept; its parameters are dropped.
    c.track = [tracked](const QString &name, const JsonMap &) { tracked->push_back(name); };
    auto reports = reports_;
    c.downloadReport = [reports](const Task &task, qint64) { reports->push_back(task.id); };
    service_ = std::make_shared<TaskService>(c);
    board_ = std::make_shared<SwarmStatusBoard>();
    sync_ = std::make_shared<TaskEngineSync>(service_, engine_, board_);
    // Event sync is started before the scheduler, so it is already running when the scheduler
    // begins to work on tasks.
    sync_->start();
    repository_ = std::make_shared<SettingsRepository>(database_->localSettingsDao());
    auto config = config_;
    settings_ = std::make_shared<SettingsService>(repository_, [config] { return *config; });
    // The restore comes before the update, so the test's concurrency and auto-resume are applied
    // on top of what an earlier run on this database left.
    awaitTask(settings_->restore());
    UserSettings::Update update;
    update.maxConcurrentTasks = concurrency;
    update.autoResume = autoResume;
    // A failure here returns with scheduler_ still null, a state stopStack accepts.
    ASSERT_TRUE(awaitTask(settings_->update(update)).isSuccess());
    DownloadScheduler::Collaborators s;
    s.tasks = tasks_;
    s.service = service_;
    s.settings = settings_;
    s.membership = std::make_shared<MembershipService>();
    s.deviceState = std::make_shared<UnsupportedDeviceStateService>();
    s.engine = engine_;
    scheduler_ = std::make_shared<DownloadScheduler>(s);
    // The start gets 30 seconds instead of the default 10; past that, awaitTask aborts the whole
    // test run.
    awaitTask(scheduler_->start(), 30000);
  }

  // Stops the app's side and the engine (a clean stop); the database stays open unless closeDatabase.
  void stopStack(bool closeDatabase = false) {
    // Let the work in flight end first, as the container's disposal does by holding the services.
    if (scheduler_) scheduler_->dispose();
    // A part that was never created counts as finished. The result is not examined, so after 10
    // seconds the stop goes on anyway.
    spinUntil([this] { return (!scheduler_ || !scheduler_->isPassRunning()) && (!sync_ || sync_->isIdle()); }, 10000);
    // Users go before what they use: scheduler, sync, settings, service, then the engine. The
    // storage, task and local file objects stay, so files and rows can still be checked after a
    // stop.
    scheduler_.reset();
    if (sync_) sync_->dispose();
    sync_.reset();
    settings_.reset();
    service_.reset();
    engine_.reset();
    relay_.stopEngine();
    // The predicate is never true, so this waits the full 50 ms after the engine has stopped.
    spinUntil([] { return false; }, 50);
    if (closeDatabase) database_.reset();
  }

  // Replaces the whole config, so values set earlier, such as the one-second tick, are gone unless
  // passed again. The settings service reads through the same pointer, and a running one is told
  // to recompute.
  void configure(nlohmann::json values) {
    *config_ = RemoteConfig::fromResponse(nlohmann::json{{"values", values}});
    if (settings_) settings_->recompute();
  }

  // A missing row gives a default Task, so statusOf reports the default status for an unknown id
  // rather than failing.
  Task loadTask(const QString &id) {
    auto row = awaitTask(database_->tasksDao().findById(id));
    return row ? Task::fromRow(*row) : Task{};
  }
  TaskStatus statusOf(const QString &id) { return loadTask(id).status; }
  QString fileStatus(const QString &resourceFileId) {
    auto job = [resourceFileId](db::Connection &c) {
      const db::ResultRows rows =
          c.select(QStringLiteral("SELECT download_status FROM resource_files WHERE id = ?"), {resourceFileId});
      return rows.empty() ? QString() : db::readText(rows.front().at(0));
    };
    return awaitTask(database_->run(job));
  }
  bool waitFor(const std::function<bool()> &done, int limitMs = 60000) { return spinUntil(done, limitMs); }
  // The file's bytes on disk are the torrent's.
  bool fileOnDiskMatches(int index) {
    const auto local = awaitTask(localFiles_->findByResourceFile(fileId(index))).value();
    if (!local || !local->exists) return false;
    return swarm::fileMatches(std::filesystem::path(local->localUri.toStdString()), seeder_->torrentPath(index),
                              seeder_->files()[std::size_t(index)].size);
  }
  // Where the download belongs, whether or not the file exists yet. It needs storage_, hence a
  // stack started at least once.
  QString diskPathOf(int index) const {
    return storage_->taskDownloadDirectory(hash()) + QLatin1Char('/') +
           QString::fromStdString(seeder_->torrentPath(index));
  }

  // Declared first and so destroyed last, after the members that work with files inside it.
  QTemporaryDir dir_;
  QString base_;
  QString root_;
  std::string metadata_;
  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
  std::shared_ptr<db::AppDatabase> database_;
  EngineRelay relay_;
  std::shared_ptr<std::optional<QString>> user_ = std::make_shared<std::optional<QString>>(QStringLiteral("u1"));
  std::shared_ptr<RemoteConfig> config_ = std::make_shared<RemoteConfig>(RemoteConfig::fromResponse(
      nlohmann::json{{"values", {{"task.scheduler.tickSeconds", 1}, {"download.limit.perTorrent", 0}}}}));
  std::shared_ptr<StorageService> storage_;
  std::shared_ptr<TaskRepository> tasks_;
  std::shared_ptr<LocalFileRepository> localFiles_;
  std::shared_ptr<TorrentEngine> engine_;
  std::shared_ptr<TaskService> service_;
  std::shared_ptr<SwarmStatusBoard> board_;
  std::shared_ptr<TaskEngineSync> sync_;
  std::shared_ptr<SettingsRepository> repository_;
  std::shared_ptr<SettingsService> settings_;
  std::shared_ptr<DownloadScheduler> scheduler_;
  // Shared with the callbacks given to each new TaskService, so entries add up across restarts.
  std::shared_ptr<QStringList> tracked_ = std::make_shared<QStringList>();
  std::shared_ptr<QStringList> reports_ = std::make_shared<QStringList>();
};

}  // namespace ovra::downloads_test
