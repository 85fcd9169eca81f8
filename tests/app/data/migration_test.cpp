// Upgrades from every older schema version to 11, on files built with the older versions' own SQL.
#include "data_test_support.h"
#include "historical_schema.h"

#include "app/core/capturing_log_sink.h"
#include "app/data/schema_indexes.h"

namespace ovra::db::testing {
namespace {

// Creates database files as older versions would have left them, opens them through
// AppDatabase::open() and inspects the outcome over a separate raw connection. buildAt() has to
// run before the open, because the upgrade happens inside it, and it closes its own connection on
// return. Log lines written during the open land in sink_, which lets tests check for skipped
// indexes. Both path() and the open work from dir_, so they refer to the same file.
class MigrationTest : public ::testing::Test {
 protected:
  // The sink has to be in place before a test opens a database, since the index messages are
  // written during the open.
  void SetUp() override {
    sink_ = std::make_shared<CapturingLogSink>();
    AppLogger::configure(LogLevel::debug, {sink_});
  }
  // Logger settings outlive the fixture, so they are replaced here; otherwise later tests would go
  // on writing into this test's sink.
  void TearDown() override { AppLogger::configure(LogLevel::info, {}); }

  // The name must match the one AppDatabase::open() uses inside the folder, or the open would
  // create a new file beside the prepared one.
  QString path() const { return QDir(dir_.path()).filePath(QStringLiteral("ovra.sqlite")); }

  // A file at `version` with one row in each table that version had.
  void buildAt(int version, bool withMemberships = true) {
    RawDb raw(path());
    raw.exec(QStringLiteral("PRAGMA synchronous = OFF; BEGIN"));
    for (const QString &statement : historicalSchema(version)) {
      // Matching on the text of the statement also drops the indexes on these tables, which would
      // fail without them.
      if (!withMemberships &&
          (statement.contains(QStringLiteral("memberships")) || statement.contains(QStringLiteral("capacity_packs"))))
        continue;
      raw.exec(statement);
    }
    raw.exec(QStringLiteral("INSERT INTO users (id, created_at, updated_at) VALUES ('u1', 1, 2)"));
    // The same inserts run for versions 1 to 10, so they may name only columns that all of those
    // versions have. The pair u1 and 'h' is reused later to provoke a duplicate.
    raw.exec(QStringLiteral(
        "INSERT INTO resources (id, user_id, info_hash, created_at, updated_at) VALUES ('r1', 'u1', 'h', 1, 2)"));
    raw.exec(
        QStringLiteral("INSERT INTO tasks (id, resource_file_id, status, created_at, updated_at) VALUES ('t1', 'r1_0', "
                       "'paused', 1, 2)"));
    raw.exec(QStringLiteral(
        "INSERT INTO invites (id, inviter_user_id, invitee_user_id, created_at) VALUES ('i1', 'u1', 'u2', 3)"));
    if (withMemberships) {
      // The table carries its new name from version 7 on; a file at 6 or below needs the old one.
      const QString table = version >= 7 ? QStringLiteral("membership_snapshot") : QStringLiteral("memberships");
      raw.exec(
          QStringLiteral("INSERT INTO %1 (id, user_id, tier, updated_at) VALUES ('m1', 'u1', 'vip', 4)").arg(table));
    }
    // Files below version 9 have no messages table to fill.
    if (version >= 9)
      raw.exec(
          QStringLiteral("INSERT INTO messages (id, user_id, type, title, body, published_at, updated_at) "
                         "VALUES ('msg1', 'u1', 'system', 't', 'b', 5, 5)"));
    raw.exec(QStringLiteral("COMMIT"));
  }

  QTemporaryDir dir_;
  std::shared_ptr<CapturingLogSink> sink_;
};

// The columns a table has in the file, in any order.
QStringList fileColumns(RawDb &raw, const char *table) {
  QStringList names =
      raw.column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(QString::fromUtf8(table)));
  names.sort();
  return names;
}

TEST_F(MigrationTest, EveryOlderVersionUpgradesWithoutLosingRows) {
  for (int version = 1; version <= 10; ++version) {
    SCOPED_TRACE(version);
    QTemporaryDir fresh;
    // After the swap dir_ is a new empty folder, and fresh holds the previous round's folder,
    // which it removes when this round ends. path() follows along because it reads dir_ on each
    // call.
    dir_.swap(fresh);
    buildAt(version);
    auto db = await(AppDatabase::open(dir_.path()));
    RawDb raw(path());
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("11"));
    // Sorting both sides ignores column position, which differs when a column was appended by an
    // upgrade, yet still reveals a missing or an extra column.
    for (const TableSchema *schema : allTableSchemas()) {
      QStringList declared;
      for (const ColumnDesc &c : schema->columns) declared << QString::fromUtf8(c.name);
      declared.sort();
      EXPECT_EQ(fileColumns(raw, schema->name), declared) << schema->name;
    }
    QStringList expectedIndexes;
    for (const char *statement : kIndexStatements) expectedIndexes << indexNameOf(QString::fromUtf8(statement));
    // This index is not part of kIndexStatements, so it has to be added by hand.
    expectedIndexes << QStringLiteral("idx_tasks_active_file");
    expectedIndexes.sort();
    EXPECT_EQ(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                        "ORDER BY name")),
              expectedIndexes);
    // Rows survive, and added columns read their defaults.
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT status || ',' || upload_speed || ',' || created_seq || ',' || priority "
                                        "|| ',' || pinned || ',' || ifnull(user_rank, 'null') FROM tasks")),
              QStringLiteral("paused,0,0,normal,0,null"));
    EXPECT_EQ(
        raw.scalar(QStringLiteral("SELECT invitee_user_id || ',' || reward_first_crystal || ',' || "
                                  "reward_retention_crystal || ',' || ifnull(signup_source, 'null') FROM invites")),
        QStringLiteral("u2,0,0,null"));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT tier FROM membership_snapshot WHERE id = 'm1'")),
              QStringLiteral("vip"));
    EXPECT_EQ(raw.scalar(QStringLiteral(
                  "SELECT count(*) FROM sqlite_master WHERE name IN "
                  "('memberships', 'capacity_packs', 'idx_memberships_user', 'idx_capacity_packs_user')")),
              QStringLiteral("0"));
    EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("1"));
    // For older files the upgrade creates the table empty, so there is no row to read pinned from.
    if (version >= 9) {
      EXPECT_EQ(raw.scalar(QStringLiteral("SELECT pinned FROM messages")), QStringLiteral("0"));
    }
    // The built files hold no duplicates, so no unique index has a reason to be refused. The sink
    // is shared by all rounds, so a message from an earlier version would fail here too.
    EXPECT_FALSE(sink_->contains(QStringLiteral("index creation skipped")));
    // Through the app's layer the upgraded rows read as records.
    const auto tasks =
        await(jobTask(*db, [](Connection &c) { return c.selectRows<TaskRow>(QStringLiteral("SELECT * FROM tasks")); }));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].priority, QStringLiteral("normal"));
  }
}

TEST_F(MigrationTest, UpgradedMessagesTableChecksPinned) {
  // The built file contains one message, which the update needs: a check constraint is not
  // evaluated when no row changes.
  buildAt(10);
  auto db = await(AppDatabase::open(dir_.path()));
  EXPECT_FALSE(awaitFailure(jobTask(*db, [](Connection &c) {
                 c.execute(QStringLiteral("UPDATE messages SET pinned = 2"));
               })).isEmpty());
}

TEST_F(MigrationTest, VersionSixWithoutOldSnapshotTablesStillGetsThem) {
  // With nothing to rename, the upgrade has to create both snapshot tables itself.
  buildAt(6, /*withMemberships=*/false);
  auto db = await(AppDatabase::open(dir_.path()));
  RawDb raw(path());
  EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                      "('membership_snapshot', 'capacity_snapshot')")),
            QStringLiteral("2"));
  MembershipSnapshotCompanion m;
  m.id = QStringLiteral("m");
  m.userId = QStringLiteral("u1");
  m.updatedAt = QDateTime::currentDateTimeUtc();
  const MembershipSnapshotTable *table = &db->membershipSnapshot();
  // Setting only id, user and update time shows that the created table can fill the remaining
  // columns. The captured table pointer belongs to db, which outlives the awaited job.
  EXPECT_NO_THROW(await(jobTask(*db, [table, m](Connection &c) { c.insert(*table, m); })));
}

TEST_F(MigrationTest, FailedStepKeepsTheStoredVersionAndTheFileUnchanged) {
  buildAt(6);
  // A column that the step to 7 adds already exists: the step fails, and with it the open.
  RawDb(path()).exec(QStringLiteral(R"(ALTER TABLE invites ADD COLUMN "signup_source" TEXT NULL)"));
  EXPECT_FALSE(awaitFailure(AppDatabase::open(dir_.path())).isEmpty());
  RawDb raw(path());
  // Version and table name must agree: if a rename had been kept while the version stayed at 6,
  // the next open would start its steps from a schema they do not expect.
  EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("6"));
  EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'memberships'")),
            QStringLiteral("1"));
}

TEST_F(MigrationTest, DuplicateRowsSkipTheirIndexButNotTheOpen) {
  buildAt(10);
  {
    RawDb raw(path());
    // Same user and same hash as the built row 'r1', which breaks the uniqueness of
    // idx_resources_active_info_hash.
    raw.exec(QStringLiteral(
        "INSERT INTO resources (id, user_id, info_hash, created_at, updated_at) VALUES ('r2', 'u1', 'h', 1, 2)"));
    // 'a' and 'b' agree in file, engine task and file index and are both downloading, so the
    // unique index on tasks cannot be built either.
    raw.exec(QStringLiteral(
        "INSERT INTO tasks (id, resource_file_id, engine_task_id, file_index, status, created_at, "
        "updated_at) VALUES ('a', 'f', 'e', 0, 'downloading', 1, 1), ('b', 'f', 'e', 0, 'downloading', 1, 1)"));
  }
  auto db = await(AppDatabase::open(dir_.path()));
  const auto skipped = sink_->find(QStringLiteral("index creation skipped"), QStringLiteral("database"));
  ASSERT_FALSE(skipped.empty());
  // Only the resource index is listed here; the task index is reported through its own flag and
  // message, checked next.
  EXPECT_EQ(skipped.front().data["indexes"], JsonMap::array({"idx_resources_active_info_hash"}));
  EXPECT_EQ(skipped.front().level, LogLevel::warning);
  EXPECT_TRUE(db->duplicateTaskIndexUnavailable());
  EXPECT_EQ(sink_->find(QStringLiteral("duplicate task index unavailable, falling back to code guard")).size(), 1u);
  // Another pass on the same object logs the fallback no more.
  await(jobTask(*db, [raw = db.get()](Connection &c) { raw->ensureIndexes(c); }));
  EXPECT_EQ(sink_->find(QStringLiteral("duplicate task index unavailable, falling back to code guard")).size(), 1u);
  RawDb check(path());
  // A complete file would have size() + 1 indexes, counting idx_tasks_active_file outside the
  // list. Two are missing here, one from the list and that extra one, which gives size() - 1.
  EXPECT_EQ(
      check.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")),
      QString::number(kIndexStatements.size() - 1));
}

TEST_F(MigrationTest, NewerStoredVersionOnlyRunsTheIndexPass) {
  { auto db = await(AppDatabase::open(dir_.path())); }
  // The block above has closed the first database. Dropping an index gives the next open something
  // to repair, so the index pass can be told apart from doing nothing.
  RawDb(path()).exec(QStringLiteral("PRAGMA user_version = 14; DROP INDEX idx_messages_user;"));
  auto db = await(AppDatabase::open(dir_.path()));
  RawDb raw(path());
  // The stored 14 is written back as 11, so a higher number does not survive an open.
  EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA user_version")), QStringLiteral("11"));
  EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'idx_messages_user'")),
            QStringLiteral("1"));
}

}  // namespace
}  // namespace ovra::db::testing

namespace ovra::db::testing {
namespace {

TEST_F(MigrationTest, RenameRefusesATakenNameAndSkipsAMissingTable) {
  auto db = await(AppDatabase::open(dir_.path()));
  // A new file is created straight at version 11 and never had this table, so the rename must
  // return without an error.
  auto missing = [](Connection &c) {
    AppDatabase::renameTableIfPresent(c, QStringLiteral("memberships"), QStringLiteral("x"));
  };
  EXPECT_NO_THROW(await(db->run(missing)));
  // Both tables exist in the current schema, so the target name is taken and the call must fail
  // rather than replace a table.
  auto taken = [](Connection &c) {
    AppDatabase::renameTableIfPresent(c, QStringLiteral("configs"), QStringLiteral("local_settings"));
  };
  EXPECT_FALSE(awaitFailure(db->run(taken)).isEmpty());
}

}  // namespace
}  // namespace ovra::db::testing
