// The rules every table shares: storage of each kind of column, row equality, text and JSON forms,
// value sets and the insert check, and the statements derived from a declaration.
#include "data_test_support.h"

#include "app/data/schema_indexes.h"

namespace ovra::db::testing {
namespace {

// Makes a result row without a database. A name is paired with the size of `stored` before its
// value is pushed, so the first pair gets index 0 and the second 1; swapping the two lines would
// shift every lookup by one.
ResultRow makeRow(std::initializer_list<std::pair<QString, SqlValue>> values) {
  auto names = std::make_shared<ResultRow::Names>();
  std::vector<SqlValue> stored;
  for (const auto &[name, value] : values) {
    names->insert(name, static_cast<int>(stored.size()));
    stored.push_back(value);
  }
  return ResultRow(names, std::move(stored));
}

// The time is given in whole seconds, as the column stores it. Values outside the accepted range
// make this throw, which the range test uses.
LocalSettingRow settingRow(const QString &key, const QString &value, qint64 seconds) {
  return LocalSettingRow::mapRow(makeRow({{"key", key}, {"value", value}, {"updated_at", seconds}}));
}

TEST(ColumnMapping, DateTimeKeepsWholeSecondsAndReadsBackAsUtc) {
  // The 750 ms are there to be lost: the column holds whole seconds, so 10:00:00.750 reads back as
  // 10:00:00 and no longer equals what was written.
  const QDateTime written = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.750Z"), Qt::ISODateWithMs);
  ASSERT_TRUE(written.isValid());
  const SqlValue stored = toSql(written);
  const QDateTime read = readDateTime(stored, kLocalSettingsColumns[2]);
  EXPECT_EQ(read.timeSpec(), Qt::UTC);
  EXPECT_EQ(read, QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate));
  EXPECT_FALSE(valueEquals(read, written));
  // A second written in local time and read back in UTC is the same instant but not an equal value.
  EXPECT_FALSE(valueEquals(read, read.toLocalTime()));
  EXPECT_TRUE(valueEquals(read, read.toUTC()));
  // Local time converts to the same second on the way in, so the instant survives even though the
  // zone does not.
  EXPECT_EQ(readDateTime(toSql(read.toLocalTime()), kLocalSettingsColumns[2]), read);
}

TEST(ColumnMapping, StoredValuesConvertByKind) {
  struct Case {
    const char *what;
    SqlValue stored;
    bool expected;
  };
  // Any value other than zero reads as true, -1 included.
  const Case cases[] = {{"two", qint64{2}, true}, {"zero", qint64{0}, false}, {"minus one", qint64{-1}, true}};
  for (const Case &c : cases) EXPECT_EQ(readBoolean(c.stored), c.expected) << c.what;

  // The same rule through a whole row. The table's CHECK allows only 0 and 1 in `exists`, so a 2
  // has to come from a row built by hand.
  const ResultRow row = makeRow({{"resource_file_id", QStringLiteral("r_1")},
                                 {"user_id", QStringLiteral("u")},
                                 {"local_uri", QStringLiteral("/x")},
                                 {"size", qint64{5}},
                                 {"exists", qint64{2}},
                                 {"updated_at", qint64{0}}});
  EXPECT_TRUE(LocalFileRow::mapRow(row).exists);
}

TEST(ColumnMapping, NullOrOutOfRangeInRequiredColumnFailsTheRead) {
  EXPECT_THROW(
      LocalSettingRow::mapRow(makeRow({{"key", QStringLiteral("k")}, {"value", SqlNull{}}, {"updated_at", qint64{1}}})),
      DatabaseError);
  // A column missing from the result fails like a null one, so a query that forgets a required
  // column is noticed at once.
  EXPECT_THROW(LocalSettingRow::mapRow(makeRow({{"key", QStringLiteral("k")}, {"updated_at", qint64{1}}})),
               DatabaseError);
  // Integer division gives 8640000000000, and adding 1 makes the first second past the limit. The
  // next line reads the limit itself, which is still accepted.
  EXPECT_THROW(settingRow(QStringLiteral("k"), QStringLiteral("v"), 8640000000000001LL / 1000 + 1), DatabaseError);
  EXPECT_NO_THROW(settingRow(QStringLiteral("k"), QStringLiteral("v"), 8640000000000000LL / 1000));
}

TEST(ColumnMapping, MapRowReadsUnderATablePrefix) {
  // Names carry the table prefix, as in a join where several tables have an `id`. Nullable columns
  // such as `user_id` are left out on purpose: they read as empty instead of failing.
  const ResultRow row = makeRow({{"tasks.id", QStringLiteral("t1")},
                                 {"tasks.resource_file_id", QStringLiteral("f")},
                                 {"tasks.protocol", QStringLiteral("magnet")},
                                 {"tasks.status", QStringLiteral("queued")},
                                 {"tasks.progress", 0.5},
                                 {"tasks.downloaded_bytes", qint64{1}},
                                 {"tasks.total_bytes", qint64{2}},
                                 {"tasks.speed", qint64{3}},
                                 {"tasks.upload_speed", qint64{4}},
                                 {"tasks.created_at", qint64{10}},
                                 {"tasks.updated_at", qint64{11}},
                                 {"tasks.created_seq", qint64{7}},
                                 {"tasks.priority", QStringLiteral("high")},
                                 {"tasks.pinned", qint64{1}}});
  const TaskRow task = TaskRow::mapRow(row, QStringLiteral("tasks"));
  EXPECT_EQ(task.id, QStringLiteral("t1"));
  EXPECT_EQ(task.status, QStringLiteral("queued"));
  EXPECT_FALSE(task.userId.has_value());
  EXPECT_TRUE(task.pinned);
  EXPECT_THROW(TaskRow::mapRow(row), DatabaseError);  // without the prefix nothing is found
}

TEST(RowRecords, EqualityHashTextAndJson) {
  // Two rows built separately from equal values must be equal and hash alike, so equality cannot
  // depend on identity.
  const LocalSettingRow a = settingRow(QStringLiteral("theme"), QStringLiteral("dark"), 1700000000);
  const LocalSettingRow b = settingRow(QStringLiteral("theme"), QStringLiteral("dark"), 1700000000);
  const LocalSettingRow c = settingRow(QStringLiteral("theme"), QStringLiteral("light"), 1700000000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a == c);

  // Changing only the zone of `updatedAt` makes the rows differ, although the instant is the same.
  LocalSettingRow local = a;
  local.updatedAt = a.updatedAt.toLocalTime();
  EXPECT_FALSE(a == local);
  // 1700000000 seconds is 2023-11-14 22:13:20 UTC. The text form prints milliseconds as well, and
  // the JSON form counts in them, hence 1700000000000 there against seconds in the database.
  EXPECT_EQ(a.toString(),
            QStringLiteral("LocalSettingRow(key: theme, value: dark, updatedAt: 2023-11-14 22:13:20.000Z)"));
  EXPECT_EQ(a.toJson().dump(), R"({"key":"theme","value":"dark","updatedAt":1700000000000})");

  TaskRow task;
  task.id = QStringLiteral("t");
  // A whole number in a real column must print as `1.0`, not `1`.
  task.progress = 1.0;
  task.createdAt = task.updatedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  const auto json = task.toJson();
  EXPECT_TRUE(json["accelerateUntil"].is_null());
  EXPECT_TRUE(json["createdAt"].is_number_integer());
  // Keys keep the order of declaration. Sorted by name, `acceleratePriority` would come first
  // instead of last.
  EXPECT_EQ(json.begin().key(), "id");
  EXPECT_EQ(std::prev(json.end()).key(), "acceleratePriority");
  EXPECT_TRUE(task.toString().contains(QStringLiteral("progress: 1.0, downloadedBytes: 0")));
  EXPECT_TRUE(task.toString().contains(QStringLiteral("userId: null")));
}

TEST(ValueSets, TextFormEqualityAndColumnValues) {
  // Only the key is set. The other columns are absent, which is different from null:
  // `columnValues()` leaves them out, so a statement built from it would not touch them.
  LocalSettingsCompanion only;
  only.key = QStringLiteral("k");
  EXPECT_EQ(only.toString(), QStringLiteral("LocalSettingsCompanion(key: Value(k), value: Value.absent(), "
                                            "updatedAt: Value.absent(), rowid: Value.absent())"));
  LocalSettingsCompanion same = only;
  EXPECT_EQ(only, same);
  same.value = QStringLiteral("v");
  EXPECT_FALSE(only == same);
  EXPECT_EQ(only.columnValues().size(), 1u);

  AnalyticsEventPropertiesCompanion props;
  // With an INTEGER PRIMARY KEY the `id` is SQLite's rowid, so this value set has no separate
  // field for it.
  EXPECT_FALSE(props.toString().contains(QStringLiteral("rowid")));

  CapacitySnapshotCompanion pack;
  pack.graceEndAt = ColumnValue<QDateTime>::null();
  pack.rowid = qint64{4};
  // The copy replaces the user and keeps the explicit null in `graceEndAt`, but does not carry
  // over `rowid`.
  const CapacitySnapshotCompanion copy = pack.copyWithUserId(QStringLiteral("u9"));
  EXPECT_TRUE(copy.graceEndAt.isNull());
  EXPECT_EQ(copy.userId.value(), QStringLiteral("u9"));
  EXPECT_FALSE(copy.rowid.present());
}

TEST(InsertCheck, ReportsEachFailedColumnBeforeAnySql) {
  // No database stands behind this table. The check needs just the declared columns, so a null
  // pointer is enough here and in the tests below.
  const LocalSettingsTable table(nullptr);
  LocalSettingsCompanion missing;
  missing.key = QStringLiteral("k");
  missing.value = QStringLiteral("v");
  try {
    // `true` asks for the insert rules, under which a required column may not be absent. The
    // absent `rowid` is not reported: the expected ending lists `updatedAt` alone.
    table.checkIntegrity(missing, true);
    FAIL() << "expected a failure";
  } catch (const DatabaseError &e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Sorry, LocalSettingsCompanion(")));
    EXPECT_TRUE(e.message().endsWith(QStringLiteral(
        " cannot be used for that because: \n\u2022 updatedAt: This value was required, but isn't present\n")));
  }
  EXPECT_NO_THROW(table.checkIntegrity(missing, false));  // an update supplies only what changes

  LocalSettingsCompanion nulled = missing;
  nulled.updatedAt = QDateTime::currentDateTimeUtc();
  // An explicit null is refused even under the update rules, with another message than an absent
  // value gets. `false` only excuses columns that are not there.
  nulled.value = ColumnValue<QString>::null();
  try {
    table.checkIntegrity(nulled, false);
    FAIL() << "expected a failure";
  } catch (const DatabaseError &e) {
    EXPECT_TRUE(
        e.message().contains(QStringLiteral("\u2022 value: This column is not nullable and doesn't have a "
                                            "default value. Null fields thus can't be inserted.\n")));
  }

  // Defaults and the auto-increment key are not required.
  AnalyticsEventPropertiesCompanion prop;
  prop.eventId = QStringLiteral("e");
  prop.key = QStringLiteral("k");
  prop.value = QStringLiteral("v");
  EXPECT_NO_THROW(AnalyticsEventPropertiesTable(nullptr).checkIntegrity(prop, true));
}

TEST(TableDeclarations, DerivedStatementsQuoteNamesAndCarryConstraints) {
  const LocalFilesTable localFiles(nullptr);
  EXPECT_EQ(
      localFiles.createStatement(),
      QStringLiteral("CREATE TABLE IF NOT EXISTS \"local_files\" (\"resource_file_id\" TEXT NOT NULL, "
                     "\"user_id\" TEXT NOT NULL, \"local_uri\" TEXT NOT NULL, \"size\" INTEGER NOT NULL DEFAULT 0, "
                     "\"exists\" INTEGER NOT NULL DEFAULT 1 CHECK (\"exists\" IN (0, 1)), "
                     "\"updated_at\" INTEGER NOT NULL, PRIMARY KEY (\"resource_file_id\"));"));
  // The auto-increment key is declared on the column itself, so the closing `PRIMARY KEY (` clause
  // must not appear too; SQLite rejects a table with two primary keys.
  EXPECT_TRUE(AnalyticsEventPropertiesTable(nullptr).createStatement().contains(
      QStringLiteral("\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, ")));
  EXPECT_FALSE(AnalyticsEventPropertiesTable(nullptr).createStatement().contains(QStringLiteral("PRIMARY KEY (")));
  EXPECT_TRUE(DevicesTable(nullptr).createStatement().endsWith(
      QStringLiteral("PRIMARY KEY (\"id\"), FOREIGN KEY (user_id) REFERENCES users (id) ON DELETE CASCADE);")));
  EXPECT_TRUE(TasksTable(nullptr).createStatement().contains(QStringLiteral("\"progress\" REAL NOT NULL DEFAULT 0.0")));
  // The added column brings its default along, since SQLite would otherwise refuse a NOT NULL
  // column in an existing table.
  EXPECT_EQ(MessagesTable(nullptr).addColumnStatement(QStringLiteral("pinned")),
            QStringLiteral("ALTER TABLE \"messages\" ADD COLUMN \"pinned\" INTEGER NOT NULL DEFAULT 0 "
                           "CHECK (\"pinned\" IN (0, 1));"));

  const TasksTable tasks(nullptr);
  EXPECT_EQ(tasks, TasksTable(nullptr));
  // `excluded` is the name SQLite gives, inside an upsert, to the row that could not be inserted.
  // An alias of a table must not compare equal to the table itself.
  EXPECT_FALSE(tasks == tasks.createAlias(QStringLiteral("excluded")));
  EXPECT_EQ(tasks.createAlias(QStringLiteral("excluded")).aliasedName(), QStringLiteral("excluded"));
  // Both sides are cast to the base type because the comparison is between two different table
  // classes.
  EXPECT_FALSE(static_cast<const TableBase &>(tasks) == static_cast<const TableBase &>(ResourcesTable(nullptr)));
}

TEST(IndexNames, PatternFindsTheNameOrKeepsTheStatement) {
  // Repeated spaces, a tab and the optional UNIQUE and IF NOT EXISTS must not hide the name. A
  // statement that creates no index comes back whole.
  const std::pair<const char *, const char *> cases[] = {
      {"CREATE INDEX IF NOT EXISTS idx_a ON t (x)", "idx_a"},
      {"CREATE UNIQUE INDEX idx_b ON t (x)", "idx_b"},
      {"CREATE INDEX  IF  NOT  EXISTS\tidx_c2 ON t (x)", "idx_c2"},
      {"DROP TABLE t", "DROP TABLE t"},
  };
  for (const auto &[statement, name] : cases)
    EXPECT_EQ(indexNameOf(QString::fromUtf8(statement)), QString::fromUtf8(name)) << statement;
  // Position 8 is part of this check: inserting or moving entries before it in `kIndexStatements`
  // means updating the number here.
  EXPECT_EQ(indexNameOf(QString::fromUtf8(kIndexStatements[8])), QStringLiteral("idx_local_files_user"));
}

}  // namespace
}  // namespace ovra::db::testing
