// The download scheduler on virtual time with the real engine behind the relay: queue order, the
// concurrency in effect, retries of failing starts, stalls, and the limits pushed to the engine; plus
// the settings it reads.

#include "app/data/daos/local_settings_dao.h"
#include "app/downloads/domain/scheduler/download_scheduler.h"
#include "service_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::downloads_test {
namespace {

UserSettings::Update concurrencyUpdate(int value);

// The scheduler is not built in SetUp: a test first saves its rows and settings, then calls
// startScheduler, because the start already acts on what it finds. One virtual clock_ drives both
// the time the scheduler reads and its timers.
class SchedulerTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    repository_ = std::make_shared<SettingsRepository>(database_->localSettingsDao(), clock_);
    auto config = config_;
    // The lambda shares the pointer and copies the configuration out at each call, so configure
    // can swap the value in place and the service sees it at its next recompute.
    settings_ = std::make_shared<SettingsService>(repository_, [config] { return *config; });
  }
  void TearDown() override {
    if (scheduler_) scheduler_->dispose();
    // Disposing comes first, then the wait for a running pass, and the base fixture goes last, so
    // a pass still suspended does not lose the database or engine under it. A test that never set
    // scheduler_ passes straight through on the null checks.
    spinUntil([this] { return !scheduler_ || !scheduler_->isPassRunning(); }, 10000);
    scheduler_.reset();
    ServiceFixture::TearDown();
  }
  // Replaces the whole configuration rather than merging: keys given in an earlier call are gone
  // unless repeated. The explicit recompute is needed because assigning through the shared pointer
  // signals nothing to the service.
  void configure(nlohmann::json values) {
    *config_ = RemoteConfig::fromResponse(nlohmann::json{{"values", values}});
    settings_->recompute();
  }
  void startScheduler() {
    scheduler_ = makeScheduler();
    // The tests read running, queued and the row statuses right after this, so they count on the
    // start having finished its recovery and a first pass.
    awaitTask(scheduler_->start(), 20000);
  }
  std::shared_ptr<DownloadScheduler> makeScheduler() {
    DownloadScheduler::Collaborators c;
    c.tasks = tasks_;
    c.service = service_;
    c.settings = settings_;
    c.membership = std::make_shared<MembershipService>();
    c.deviceState = std::make_shared<UnsupportedDeviceStateService>();
    c.engine = engine_;
    // Clock and timers are raw pointers into the fixture, so the scheduler must be gone before the
    // fixture is.
    c.clock = &clock_;
    c.timers = &clock_;
    return std::make_shared<DownloadScheduler>(c);
  }
  // Moves virtual time and runs the pass that serves it.
  void passAfter(std::chrono::seconds delay) {
    // The clock moves before the tick, so the pass measures its intervals against the new time.
    clock_.advance(delay);
    awaitTask(scheduler_->tick(), 20000);
  }
  // Saves a waiting row of user u1. The offset sets the creation time and with it the place in the
  // queue; rows left at the default 0 tie on it and are ordered by the later criteria of
  // compareQueueOrder.
  Task seedWaiting(const QString &id, const QString &resource, qint64 fileIndex, const QString &hash,
                   int createdOffset = 0) {
    Task t = makeTask(id, resource, fileIndex, TaskStatus::waiting, hash);
    t.userId = QStringLiteral("u1");
    t.createdAt = at(createdOffset);
    saveTask(t);
    return t;
  }

  std::shared_ptr<RemoteConfig> config_ = std::make_shared<RemoteConfig>(RemoteConfig::bundled());
  std::shared_ptr<SettingsRepository> repository_;
  std::shared_ptr<SettingsService> settings_;
  std::shared_ptr<DownloadScheduler> scheduler_;
};

UserSettings::Update concurrencyUpdate(int value) {
  UserSettings::Update update;
  update.maxConcurrentTasks = value;
  return update;
}

// Takes the 40 characters after the five of "btih:", in lower case; the magnet must contain that
// marker. The limits test compares the result directly with the ids the engine calls carry.
QString hashOf(const std::string &magnet) {
  const auto start = magnet.find("btih:") + 5;
  return QString::fromStdString(magnet.substr(start, 40)).toLower();
}

// The scheduler and the task service go (a sign-out, the app closing) while the recovery its start set off
// still waits on the database: the recovery ends on the service it holds and frees nothing it still reads.
TEST_F(SchedulerTest, GoingWhileTheStartupRecoveryWaitsLeavesItWhole) {
  // A row left downloading by the last run, and a completed one: the recovery has work after several waits.
  saveTask(makeTask(QStringLiteral("t1"), QStringLiteral("r1"), 0, TaskStatus::downloading, QString(40, u'a')));
  saveTask(makeTask(QStringLiteral("t2"), QStringLiteral("r1"), 1, TaskStatus::completed, QString(40, u'a')));
  // A local pointer instead of scheduler_, so that the reset below drops the fixture's last
  // reference while the start is still pending.
  auto scheduler = makeScheduler();
  // Deliberately not awaited here: a QCoro task runs at once up to its first suspension, so the
  // two resets that follow hit a recovery already under way. Only afterwards is the task awaited
  // to its end.
  auto start = scheduler->start();
  scheduler.reset();
  service_.reset();
  awaitTask(std::move(start), 20000);
  EXPECT_NE(loadTask(QStringLiteral("t1")).status, TaskStatus::downloading) << "the recovery did not run to its end";
}

// A whole task list asked for while the start-up recovery runs is read once the rows are repaired: its
// first value already shows them recovered, not the statuses the last run left.
TEST_F(SchedulerTest, AListAskedForDuringTheStartupRecoveryFirstShowsTheRecoveredRows) {
  addResource(QStringLiteral("r"), 2);
  for (const qint64 file : {0, 1}) {
    Task t = makeTask(QStringLiteral("t%1").arg(file), QStringLiteral("r"), file, TaskStatus::downloading,
                      QString(40, u'a'));
    t.userId = QStringLiteral("u1");
    saveTask(t);
  }
  UserSettings::Update manual;
  manual.autoResume = false;  // recovered rows stay paused: no pass starts them again
  // Saved before the scheduler exists, since the start reads the setting; with automatic resume
  // on, a row could be downloading again by the time the list is read.
  ASSERT_TRUE(awaitTask(settings_->update(manual)).isSuccess());
  scheduler_ = makeScheduler();
  // The start is left suspended while the list is asked for; awaiting it here would finish the
  // recovery first and the test would no longer cover the overlap.
  QCoro::Task<void> start = scheduler_->start();
  QObject owner;
  auto *watch = awaitTask(tasks_->watchListChanges(&owner), 20000);
  ASSERT_TRUE(watch);
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  const TaskListChanges first = watch->current();
  // The first value is a complete list, marked by base version 0 and a filled all, not a
  // difference against an earlier version.
  EXPECT_EQ(first.baseVersion, 0u);
  ASSERT_TRUE(first.all);
  ASSERT_EQ(first.all->size(), 2u);
  for (const TaskListEntry &entry : *first.all)
    EXPECT_EQ(entry.task.status, TaskStatus::paused) << qPrintable(entry.task.id);
  awaitTask(std::move(start), 20000);
}

TEST_F(SchedulerTest, StartsInQueueOrderAndSuspendsWhenConcurrencyDrops) {
  const std::string magnet = swarm::unservedMagnet();
  const QString hash = hashOf(magnet);
  addResource(QStringLiteral("r"), 4, QString::fromStdString(magnet));
  // Saved in the order t2, t0, t1 but created at 20, 0 and 10, so a queue that followed insertion
  // order would fail here. By creation time it is t0, t1, t2, and a concurrency of 2 leaves t2
  // queued.
  seedWaiting(QStringLiteral("t2"), QStringLiteral("r"), 2, hash, 20);
  seedWaiting(QStringLiteral("t0"), QStringLiteral("r"), 0, hash, 0);
  seedWaiting(QStringLiteral("t1"), QStringLiteral("r"), 1, hash, 10);
  ASSERT_TRUE(awaitTask(settings_->update(concurrencyUpdate(2))).isSuccess());
  startScheduler();
  EXPECT_EQ(scheduler_->state().toString(),
            QStringLiteral("DownloadSchedulerState(running: 2/2, queued: 1, pauseReason: null)"));
  EXPECT_EQ(scheduler_->state().running, (QStringList{"t0", "t1"}));
  EXPECT_EQ(scheduler_->state().queued, QStringList{"t2"});

  ASSERT_TRUE(awaitTask(settings_->update(concurrencyUpdate(3))).isSuccess());
  passAfter(std::chrono::seconds(1));
  EXPECT_EQ(scheduler_->state().running.size(), 3);
  // Going from three running to one keeps the head of the queue, t0. The other two return to
  // waiting rather than paused, so they remain candidates for a later pass, and their files show
  // as queued.
  ASSERT_TRUE(awaitTask(settings_->update(concurrencyUpdate(1))).isSuccess());
  passAfter(std::chrono::seconds(1));
  EXPECT_EQ(scheduler_->state().running, QStringList{"t0"});
  for (const char *id : {"t1", "t2"}) {
    EXPECT_EQ(loadTask(QString::fromLatin1(id)).status, TaskStatus::waiting) << id;
  }
  EXPECT_EQ(fileStatus(QStringLiteral("r_1")), QStringLiteral("queued"));
  EXPECT_EQ(fileStatus(QStringLiteral("r_2")), QStringLiteral("queued"));
  EXPECT_EQ(countLogs("file task suspended for concurrency"), 2);
}

TEST_F(SchedulerTest, AStartThatKeepsFailingEndsFailedAfterTheRetryLimit) {
  // A resource without a magnet gives the engine nothing to start from, so its start fails on each
  // attempt.
  addResource(QStringLiteral("nomagnet"), 1, std::nullopt);
  seedWaiting(QStringLiteral("t"), QStringLiteral("nomagnet"), 0, QStringLiteral("d").repeated(40));
  startScheduler();
  // The pass inside startScheduler was attempt 1; the two passes below make attempts 2 and 3.
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::waiting);
  EXPECT_EQ(scheduler_->state().queued, QStringList{"t"});
  passAfter(std::chrono::seconds(1));
  passAfter(std::chrono::seconds(1));
  // Three attempts, and the row is marked failed only after the third (the first two leave it waiting).
  std::vector<int> sequence;
  // Folds the log into one list to check order as well as count: a failed start adds its attempt
  // number, the marking adds 0, which no attempt uses as they count from 1.
  for (const LogRecord &r : logs_->records()) {
    if (r.tag == QStringLiteral("download.scheduler") && r.message == QStringLiteral("start task failed")) {
      sequence.push_back(int(r.data["attempt"].get<qint64>()));
    }
    if (r.message == QStringLiteral("task marked as failed")) sequence.push_back(0);
  }
  EXPECT_EQ(sequence, (std::vector<int>{1, 2, 3, 0}));
  const Task failed = loadTask(QStringLiteral("t"));
  EXPECT_EQ(failed.status, TaskStatus::failed);
  EXPECT_EQ(failed.errorCode, QStringLiteral("VALIDATION_FAILED"));
  EXPECT_TRUE(scheduler_->state().queued.isEmpty());
  // Its attempts are spent: the back-off passes without a requeue.
  passAfter(std::chrono::seconds(60));
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::failed);
}

TEST_F(SchedulerTest, AnUnservedTaskIsReannouncedThenFailedAsStalledWithoutALimit) {
  // A per-torrent limit of 0 means no limit. That matters here, because the stall check is
  // exempted under a limit, as the next test shows with the default one. Re-announcing uses the
  // default interval of 60 s.
  configure({{"task.download.stallTimeoutSeconds", 120}, {"download.limit.perTorrent", 0}});
  const std::string magnet = swarm::unservedMagnet();
  addResource(QStringLiteral("r"), 1, QString::fromStdString(magnet));
  seedWaiting(QStringLiteral("t"), QStringLiteral("r"), 0, hashOf(magnet));
  startScheduler();
  ASSERT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::downloading);
  passAfter(std::chrono::seconds(5));   // first look: the progress mark
  passAfter(std::chrono::seconds(65));  // no progress for 65 s: re-announced
  EXPECT_EQ(relay_.callsOf("forceReannounce").size(), 1u);
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::downloading);
  passAfter(std::chrono::seconds(60));  // 125 s: stalled
  const Task stalled = loadTask(QStringLiteral("t"));
  EXPECT_EQ(stalled.status, TaskStatus::failed);
  EXPECT_EQ(stalled.errorCode, QStringLiteral("TASK_DOWNLOAD_STALLED"));
  // Failing the row also pauses the torrent in the engine, once, so it does not go on there for a
  // task that has ended.
  EXPECT_EQ(relay_.callsOf("pauseTask").size(), 1u);
  // Without a limit uTP is switched on; under the default limit the next test expects it off.
  EXPECT_EQ(relay_.callsOf("setPeerTransportUtp").at(0).arguments["utpEnabled"], true);
  // Never requeued.
  passAfter(std::chrono::seconds(120));
  EXPECT_EQ(loadTask(QStringLiteral("t")).status, TaskStatus::failed);
}

TEST_F(SchedulerTest, WithTheDefaultLimitNothingFailsAndLimitsArePushedOnce) {
  const std::string magnetA = swarm::unservedMagnet();
  const std::string magnetB = swarm::unservedMagnet();
  addResource(QStringLiteral("a"), 2, QString::fromStdString(magnetA));
  addResource(QStringLiteral("b"), 1, QString::fromStdString(magnetB));
  // a0 and a1 are files of one torrent, so the three running rows make two torrents, and limits
  // are counted per torrent.
  seedWaiting(QStringLiteral("a0"), QStringLiteral("a"), 0, hashOf(magnetA));
  seedWaiting(QStringLiteral("a1"), QStringLiteral("a"), 1, hashOf(magnetA));
  seedWaiting(QStringLiteral("b0"), QStringLiteral("b"), 0, hashOf(magnetB));
  // Torrents the engine does not hold (a task beyond the concurrency, a paused one) get no limit call.
  const std::string magnetC = swarm::unservedMagnet();
  const std::string magnetD = swarm::unservedMagnet();
  addResource(QStringLiteral("c"), 1, QString::fromStdString(magnetC));
  addResource(QStringLiteral("d"), 1, QString::fromStdString(magnetD));
  // Created last, at offset 100, so the default concurrency of 3 is used up by a0, a1 and b0
  // before its turn.
  seedWaiting(QStringLiteral("c0"), QStringLiteral("c"), 0, hashOf(magnetC), 100);
  Task paused = makeTask(QStringLiteral("d0"), QStringLiteral("d"), 0, TaskStatus::paused, hashOf(magnetD));
  paused.userId = QStringLiteral("u1");
  saveTask(paused);
  // The per-torrent limit is not named and so keeps its default of 1048576 bytes per second, which
  // is what exempts the rows from the 120 s stall timeout.
  configure({{"task.download.stallTimeoutSeconds", 120}});
  startScheduler();
  // 8 passes of 60 s are 480 s without progress, four times the timeout, and still no row may
  // fail.
  for (int i = 0; i < 8; ++i) passAfter(std::chrono::seconds(60));
  for (const char *id : {"a0", "a1", "b0"})
    EXPECT_EQ(loadTask(QString::fromLatin1(id)).status, TaskStatus::downloading) << id;
  EXPECT_EQ(loadTask(QStringLiteral("c0")).status, TaskStatus::waiting);
  EXPECT_TRUE(logs_->find(QStringLiteral("transfer limit target missing in engine; skip until re-added")).empty());
  const auto limits = relay_.callsOf("setTransferLimits");
  // One call for each of the two torrents in spite of the repeated passes: an unchanged limit is
  // not sent again.
  ASSERT_EQ(limits.size(), 2u);
  QStringList torrents;
  for (const RecordedCall &c : limits) {
    // The taskId the engine gets here is the torrent's hash, not the id of a task row.
    torrents << fromStd(c.arguments["taskId"].get<std::string>());
    EXPECT_EQ(c.arguments["downloadLimitBytesPerSecond"], 1048576);
    EXPECT_EQ(c.arguments["uploadLimitBytesPerSecond"], 0);
  }
  // Both sides are sorted because the order in which the torrents are served is not part of the
  // check.
  torrents.sort();
  QStringList expected{hashOf(magnetA), hashOf(magnetB)};
  expected.sort();
  EXPECT_EQ(torrents, expected);
  ASSERT_EQ(relay_.callsOf("setPeerTransportUtp").size(), 1u);
  EXPECT_EQ(relay_.callsOf("setPeerTransportUtp")[0].arguments["utpEnabled"], false);
  ASSERT_EQ(relay_.callsOf("setSessionUploadLimit").size(), 1u);
  EXPECT_EQ(relay_.callsOf("setSessionUploadLimit")[0].arguments["uploadLimitBytesPerSecond"], 0);
  EXPECT_TRUE(logs_->find(QStringLiteral("stall check exempted while global limit active")).size() >= 1);
}

// Walks the criteria from strongest to weakest: started by the user, pinned, priority, rank,
// creation time, creation sequence, id. Neighbours in the chain are compared both ways, so a
// comparison that calls both orders true is caught too.
TEST(QueueOrder, FirstDifferenceWins) {
  const QDateTime now = at(1000);
  const auto task = [](const char *id) {
    Task t;
    t.id = QString::fromLatin1(id);
    t.createdAt = at(0);
    return t;
  };
  Task started = task("s");
  Task pinned = task("p");
  pinned.pinned = true;
  Task vip = task("v");
  vip.priority = TaskPriority::vip;
  Task accelerated = task("x");
  // Ends at 2000, after now at 1000, so the acceleration is running and the task counts with high
  // priority: below vip, above the default priority of the ranked one.
  accelerated.accelerateUntil = at(2000);
  accelerated.acceleratePriority = TaskPriority::high;
  Task ranked = task("r");
  ranked.userRank = 5;
  Task older = task("o");
  older.createdAt = at(-10);
  Task lowSeq = task("q");
  lowSeq.createdSeq = -1;
  const QSet<QString> userStarted{QStringLiteral("s")};
  struct Case {
    Task first;
    Task second;
  };
  // Later criteria often point the other way, which proves the earlier one decides: r beats o
  // although it was created 10 later, and q beats a although its id sorts after it.
  const std::vector<Case> cases{{started, pinned}, {pinned, vip},   {vip, accelerated},  {accelerated, ranked},
                                {ranked, older},   {older, lowSeq}, {lowSeq, task("a")}, {task("a"), task("b")}};
  for (const Case &c : cases) {
    EXPECT_TRUE(compareQueueOrder(c.first, c.second, userStarted, now)) << c.first.id.toStdString();
    EXPECT_FALSE(compareQueueOrder(c.second, c.first, userStarted, now)) << c.first.id.toStdString();
  }
  // An end at 500 lies before now at 1000. Both tasks then have the default priority, and the rank
  // of 5 decides for the other one.
  accelerated.accelerateUntil = at(500);  // over: its own priority again
  EXPECT_TRUE(compareQueueOrder(ranked, accelerated, userStarted, now));
}

TEST(UserSettingsCompute, LocalKeysOverConfigurationWithinBounds) {
  const auto compute = [](nlohmann::json values, StoredSettings stored) {
    return UserSettings::compute(RemoteConfig::fromResponse(nlohmann::json{{"values", values}}), stored);
  };
  const UserSettings defaults = compute(nlohmann::json::object(), {});
  EXPECT_EQ(defaults.maxConcurrentTasks, 3);
  EXPECT_EQ(defaults.minConcurrentTasks, 1);
  EXPECT_EQ(defaults.maxConcurrentTasksLimit, 8);
  EXPECT_TRUE(defaults.autoResume && defaults.pauseOnMetered && defaults.pauseOnLowBattery &&
              defaults.shareAcceleration && defaults.clipboardAutoDetect && defaults.subtitleMtWifiOnly);
  EXPECT_EQ(defaults.perTorrentDownloadLimit, 1048576);
  EXPECT_EQ(defaults.stallReannounceInterval, std::chrono::seconds(60));

  struct Case {
    const char *stored;
    int expected;
  };
  // Text that is no number falls back to the configured 3, 0 is raised to the minimum 1, 100 is
  // cut to the limit 8, and surrounding spaces are ignored.
  for (const Case &c : {Case{"abc", 3}, Case{"0", 1}, Case{"100", 8}, Case{" 5 ", 5}}) {
    EXPECT_EQ(compute(nlohmann::json::object(), {{"download.maxConcurrentTasks", QString::fromLatin1(c.stored)}})
                  .maxConcurrentTasks,
              c.expected)
        << c.stored;
  }
  // With a minimum of 10 above a maximum of 8, the maximum is raised to the minimum. The range is
  // then 10 to 10, so the stored 2 becomes 10.
  const UserSettings inverted = compute({{"task.scheduler.minConcurrent", 10}, {"task.scheduler.maxConcurrent", 8}},
                                        {{"download.maxConcurrentTasks", "2"}});
  EXPECT_EQ(inverted.minConcurrentTasks, 10);
  EXPECT_EQ(inverted.maxConcurrentTasksLimit, 10);
  EXPECT_EQ(inverted.maxConcurrentTasks, 10);
  // A stored "TRUE" in capitals does not turn on what the configuration turns off, while a stored
  // "false" does override the default of true.
  EXPECT_TRUE(compute({{"task.scheduler.autoResume", false}}, {{"download.autoResumeIncomplete", "TRUE"}}).autoResume ==
              false);
  EXPECT_FALSE(compute(nlohmann::json::object(), {{"download.autoResumeIncomplete", "false"}}).autoResume);
  // Bad values are not all treated alike: an unreadable per-torrent limit falls back to its
  // default, but an unreadable retry limit throws and no settings result at all.
  EXPECT_EQ(compute({{"download.limit.perTorrent", "junk"}}, {}).perTorrentDownloadLimit, 1048576);
  EXPECT_THROW(compute({{"task.scheduler.retryLimit", "junk"}}, {}), AppError);

  // A first value of zero or none gives way to the second: 0 with 5 is 5. The optional third value
  // is a ceiling, so none with 9 and 8 becomes 9 and is then cut to 8.
  EXPECT_EQ(concurrencyInEffect(3, 5), 3);
  EXPECT_EQ(concurrencyInEffect(10, 8, 8), 8);
  EXPECT_EQ(concurrencyInEffect(0, 5), 5);
  EXPECT_EQ(concurrencyInEffect(std::nullopt, 9, 8), 8);
}

TEST_F(SchedulerTest, AnUnusableConfigurationKeepsTheLastSettings) {
  int published = 0;
  QObject::connect(settings_.get(), &SettingsService::changed, [&published] { ++published; });
  configure({{"task.scheduler.retryLimit", 5}});
  EXPECT_EQ(settings_->current().retryLimit, 5);
  // The compute throws on this value; the service catches it, logs once and keeps the retry limit
  // of 5 from the call before.
  configure({{"task.scheduler.retryLimit", "junk"}});
  EXPECT_EQ(settings_->current().retryLimit, 5);
  EXPECT_EQ(countLogs("settings recompute failed"), 1);
  configure({{"task.scheduler.retryLimit", 5}, {"unrelated", 1}});  // every field equal: nothing published
  // Of the three configurations only the first counts: the second failed and the third computed
  // equal settings.
  EXPECT_EQ(published, 1);
  // A stored legacy key is dropped at restore.
  ASSERT_TRUE(
      awaitTask(repository_->write(QStringLiteral("subtitle.mt.wifiOnly"), QStringLiteral("false"))).isSuccess());
  // The key is written through the repository, past the settings service, so restore is the step
  // that meets it and removes it from the store, not just from the settings in memory.
  awaitTask(settings_->restore());
  EXPECT_TRUE(awaitTask(repository_->readAll()).value().value(QStringLiteral("subtitle.mt.wifiOnly")).isNull());
}

}  // namespace
}  // namespace ovra::downloads_test
