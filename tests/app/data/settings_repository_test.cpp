/*
 * Runs the settings repository against a real database in a temporary directory, with a fake clock
 * for the stored times and a log sink that keeps what is logged. The fixture opens the database
 * first and then builds the repository on its settings DAO; its await helper drives each coroutine
 * to its result. The tests follow a setting from write to stored row, check that a watcher hears
 * of changes made through another repository on the same DAO, and drop the table to see that
 * errors come back as failed results.
 */
#include "app/data/settings_repository.h"
#include "app/core/capturing_log_sink.h"
#include "app/data/app_database.h"
#include "app/data/daos/local_settings_dao.h"
#include "support/clock/fake_clock.h"
#include "support/fake_service/await_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace ovra::settings_test {

// Named functions rather than lambdas for the worker jobs, so the test builds warning-free in one unit
// with other sources.
std::vector<db::LocalSettingRow> selectAllSettingRows(db::Connection &c) {
  return c.selectRows<db::LocalSettingRow>(QStringLiteral("SELECT * FROM \"local_settings\""));
}
qint64 dropSettingsTable(db::Connection &c) { return c.execute(QStringLiteral("DROP TABLE \"local_settings\"")); }

class SettingsRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is installed before the database is opened, so everything logged from here on can
    // be searched by the test.
    AppLogger::configure(LogLevel::debug, {sink});
    ASSERT_NO_THROW(database = await(db::AppDatabase::open(dir.path())));
    repository = std::make_unique<SettingsRepository>(database->localSettingsDao(), clock);
  }
  // The logger is configured through static calls and outlives the test, so it is set up again
  // here without this test's sink.
  void TearDown() override { AppLogger::configure(LogLevel::info); }

  template <class T>
  T await(QCoro::Task<T> task) {
    return testing::awaitTask(std::move(task), 60000);
  }
  std::vector<db::LocalSettingRow> rows() { return await(database->run(&selectAllSettingRows)); }

  // Members are destroyed in reverse order: the repository goes before the database and the clock
  // it was built with, and the directory is removed last.
  QTemporaryDir dir;
  testing::FakeClock clock;
  std::shared_ptr<CapturingLogSink> sink = std::make_shared<CapturingLogSink>();
  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<SettingsRepository> repository;
};

TEST_F(SettingsRepositoryTest, WritingAKeyTwiceKeepsOneRowWithTheSecondValueAndTime) {
  ASSERT_TRUE(await(repository->write(QStringLiteral("download.maxConcurrentTasks"), QStringLiteral("3"))).isSuccess());
  // Moving the clock gives the second write a time of its own. Otherwise the check of the stored
  // time would also pass if the first one had been kept.
  clock.advance(std::chrono::minutes(5));
  ASSERT_TRUE(await(repository->write(QStringLiteral("download.maxConcurrentTasks"), QStringLiteral("5"))).isSuccess());

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.front().value, QStringLiteral("5"));
  EXPECT_EQ(stored.front().updatedAt.toMSecsSinceEpoch(), clock.nowMSecsSinceEpoch());

  const auto all = await(repository->readAll());
  ASSERT_TRUE(all.isSuccess());
  EXPECT_EQ(all.value(), (db::SettingsMap{{QStringLiteral("download.maxConcurrentTasks"), QStringLiteral("5")}}));
}

TEST_F(SettingsRepositoryTest, WatchersSeeWritesAndDeletesOfOthers) {
  // A second repository on the same DAO does the writing, so the watcher cannot learn of a change
  // from its own instance.
  SettingsRepository otherWriter(database->localSettingsDao(), clock);
  QObject owner;
  auto *watch = repository->watchAll(&owner);
  // The spy is attached before anything spins the event loop, so the first change is counted too.
  QSignalSpy changes(watch, &db::QueryWatch::changed);
  // Awaiting a write spins the event loop, so a change may already have arrived by the time the test
  // looks: it waits for the count of changes, not for the next signal.
  const auto waitForChanges = [&changes](qsizetype count) {
    return QTest::qWaitFor([&] { return changes.size() >= count; }, 5000);
  };
  // The changes are counted from the start: the first is the initial, empty result, the second the
  // write and the third the removal.
  ASSERT_TRUE(waitForChanges(1));
  EXPECT_TRUE(watch->current().isEmpty());

  await(otherWriter.write(QStringLiteral("legal.consent.version"), QStringLiteral("2026-10-31.3")));
  ASSERT_TRUE(waitForChanges(2));
  EXPECT_EQ(watch->current().value(QStringLiteral("legal.consent.version")), QStringLiteral("2026-10-31.3"));

  EXPECT_TRUE(await(otherWriter.remove(QStringLiteral("legal.consent.version"))).isSuccess());
  ASSERT_TRUE(waitForChanges(3));
  EXPECT_TRUE(watch->current().isEmpty());
  // A key that is not stored deletes without complaint.
  EXPECT_TRUE(await(otherWriter.remove(QStringLiteral("never.stored"))).isSuccess());
}

TEST_F(SettingsRepositoryTest, AFailingStoreGivesFailuresAndLogsTheFailedWrite) {
  // With the table gone, reads and writes fail with a genuine SQL error. The repository has to
  // turn that into a failed result and not let an exception through.
  await(database->run(&dropSettingsTable));
  const auto written = await(repository->write(QStringLiteral("ui.clipboard.lastHandledLinks"), QStringLiteral("x")));
  ASSERT_TRUE(written.isFailure());
  EXPECT_TRUE(await(repository->readAll()).isFailure());
  // The search goes by message and category, so only the failed write is counted, and the entry
  // has to name the key it was for.
  const auto logged = sink->find(QStringLiteral("write setting failed"), QStringLiteral("settings.repository"));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged.front().level, LogLevel::warning);
  EXPECT_EQ(logged.front().data.value("key", ""), "ui.clipboard.lastHandledLinks");
}

}  // namespace ovra::settings_test
