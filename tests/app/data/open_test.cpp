// Opening the store: a new file at version 11, the one-time move of the legacy file, failures.
#include "data_test_support.h"

#include "app/data/schema_indexes.h"

#include <QFile>
#include <QFileInfo>

namespace ovra::db::testing {
namespace {

// Opens databases in temporary folders and checks the schema, the files left on disk and the rows
// that can still be read. Legacy files are prepared with raw SQL, either with their rows still in
// a write-ahead log or as a plain main file, before AppDatabase::open() or renameLegacyFile() is
// run on the folder. Results are read through the app's own connection where a setting belongs to
// that connection, and through a raw one where the file itself matters. Blocks and temporaries
// close earlier connections before a file is opened again.
QString openPath(const QTemporaryDir &dir, const QString &name) { return QDir(dir.path()).filePath(name); }

// Folders are listed along with files, so a leftover of either kind is seen.
QStringList filesIn(const QTemporaryDir &dir) {
  QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  return names;
}

// A legacy store whose committed rows still sit in its write-ahead log (no checkpoint on close).
void makeLegacyWithWal(const QString &path, int rows) {
  RawDb legacy(path);
  // Closing the last connection normally copies the log into the main file and deletes it. This
  // setting prevents that, so the "-wal" file is still there when legacy goes out of scope.
  sqlite3_db_config(legacy.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  legacy.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  // Auto-checkpointing could move pages into the main file while rows are being written; zero
  // turns it off.
  legacy.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
  legacy.exec(
      QStringLiteral("CREATE TABLE configs (id TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, "
                     "payload_json TEXT NOT NULL DEFAULT '{}', updated_at INTEGER NOT NULL, PRIMARY KEY (id))"));
  for (int i = 0; i < rows; ++i)
    legacy.exec(QStringLiteral("INSERT INTO configs (id, updated_at) VALUES ('row%1', 0)").arg(i));
  legacy.exec(QStringLiteral("PRAGMA user_version = 11"));
}

TEST(OpenDatabase, EmptyFolderGetsTheFullSchemaAtVersion11) {
  QTemporaryDir dir;
  auto db = await(AppDatabase::open(dir.path()));
  // The open resolves after the migrations: the very next query sees the tables.
  EXPECT_EQ(await(jobTask(*db, [](Connection &c) { return c.userVersion(); })), 11);
  // SQLite keeps foreign_keys per connection, so a raw connection would report its own setting. It
  // has to be asked through the app's.
  EXPECT_EQ(await(jobTask(*db,
                          [](Connection &c) {
                            return readInteger(c.select(QStringLiteral("PRAGMA foreign_keys")).front().at(0));
                          })),
            1);
  RawDb raw(openPath(dir, QStringLiteral("ovra.sqlite")));
  QStringList expectedTables;
  for (const TableSchema *schema : allTableSchemas()) expectedTables << QString::fromUtf8(schema->name);
  // The fixed count catches a table missing from allTableSchemas(); the comparison below would
  // not, since file and expectation could both lack it.
  EXPECT_EQ(expectedTables.size(), 18);
  // Names starting with sqlite_ belong to SQLite's own bookkeeping and are not declared in the
  // schema list.
  QStringList tables =
      raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
  tables.sort();
  expectedTables.sort();
  EXPECT_EQ(tables, expectedTables);
  QStringList expectedIndexes;
  for (const char *statement : kIndexStatements) expectedIndexes << indexNameOf(QString::fromUtf8(statement));
  expectedIndexes << QStringLiteral("idx_tasks_active_file");
  expectedIndexes.sort();
  EXPECT_EQ(raw.column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                      "ORDER BY name")),
            expectedIndexes);
  // Unlike foreign_keys, WAL mode is stored in the file, so a second connection can confirm it.
  EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
  EXPECT_FALSE(db->duplicateTaskIndexUnavailable());
  // Members are built once and kept.
  EXPECT_EQ(&db->tasks(), &db->tasks());
  EXPECT_EQ(&db->messagesDao(), &db->messagesDao());
}

TEST(OpenDatabase, LegacyFileMovesOnceWithItsCompanions) {
  struct Case {
    const char *what;
    bool withCompanions;
    bool currentExists;
  };
  // The first two cases expect a move that keeps three rows. In the third the current file already
  // exists, so the legacy one must stay untouched and its rows must not appear.
  const Case cases[] = {{"legacy with wal and shm", true, false},
                        {"legacy without companions", false, false},
                        {"both files present", false, true}};
  for (const Case &c : cases) {
    QTemporaryDir dir;
    const QString legacy = openPath(dir, QStringLiteral("quillmere.sqlite"));
    if (c.withCompanions) {
      makeLegacyWithWal(legacy, 3);
      // Without a log file this case would silently repeat the one without companions.
      ASSERT_TRUE(QFileInfo::exists(legacy + QStringLiteral("-wal"))) << c.what;
    } else {
      RawDb(legacy).exec(
          QStringLiteral("CREATE TABLE configs (id TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 0, "
                         "payload_json TEXT NOT NULL DEFAULT '{}', updated_at INTEGER NOT NULL, "
                         "PRIMARY KEY (id)); INSERT INTO configs (id, updated_at) VALUES ('row0', 0); "
                         "INSERT INTO configs (id, updated_at) VALUES ('row1', 0); "
                         "INSERT INTO configs (id, updated_at) VALUES ('row2', 0); PRAGMA user_version = 11;"));
    }
    if (c.currentExists) {
      // Opening for writing creates a zero-length file. SQLite accepts that as an empty database,
      // so the open can still build its schema there, and configs then counts 0 rows.
      QFile f(openPath(dir, QStringLiteral("ovra.sqlite")));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The bytes are taken before the open, and only in the case that later compares them.
    const QByteArray legacyBefore = c.currentExists ? [&] {
      QFile f(legacy);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }() : QByteArray();

    auto db = await(AppDatabase::open(dir.path()));
    const qint64 rows = await(jobTask(*db, [](Connection &conn) {
      return readInteger(conn.select(QStringLiteral("SELECT count(*) FROM configs")).front().at(0));
    }));
    if (c.currentExists) {
      EXPECT_EQ(rows, 0) << c.what;
      QFile f(legacy);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
      EXPECT_EQ(f.readAll(), legacyBefore) << c.what;
    } else {
      EXPECT_EQ(rows, 3) << c.what;
      // Searching for the bare name covers the main file and its "-wal" and "-shm" companions at
      // once.
      EXPECT_FALSE(filesIn(dir).join(',').contains(QStringLiteral("quillmere"))) << c.what;
      EXPECT_TRUE(QFileInfo::exists(openPath(dir, QStringLiteral("ovra.sqlite-wal")))) << c.what;
    }
  }
}

TEST(OpenDatabase, LegacyRowsInTheLogReachTheMainFileBeforeTheMove) {
  // If a companion move failed, only the main file would carry the store: it must hold every row.
  QTemporaryDir dir;
  makeLegacyWithWal(openPath(dir, QStringLiteral("quillmere.sqlite")), 5);
  // Called directly instead of through open(), so no later connection can move rows out of the log
  // and hide a missing checkpoint.
  AppDatabase::renameLegacyFile(dir.path());
  ASSERT_TRUE(QFileInfo::exists(openPath(dir, QStringLiteral("ovra.sqlite"))));
  QTemporaryDir alone;
  // Copying just the main file into another folder leaves any log behind, so the five rows can
  // only come from the main file.
  ASSERT_TRUE(
      QFile::copy(openPath(dir, QStringLiteral("ovra.sqlite")), openPath(alone, QStringLiteral("copy.sqlite"))));
  RawDb copy(openPath(alone, QStringLiteral("copy.sqlite")));
  EXPECT_EQ(copy.scalar(QStringLiteral("SELECT count(*) FROM configs")), QStringLiteral("5"));
}

TEST(OpenDatabase, FolderThatCannotHoldTheFileFailsTheOpen) {
  QTemporaryDir dir;
  // A path below a regular file can never be written, whatever rights the test runs with.
  const QString plainFile = openPath(dir, QStringLiteral("plain"));
  {
    QFile f(plainFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QString locked = openPath(dir, QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkdir(locked));
  // Permissions do not bind each account or platform alike, for instance root can still write. The
  // folder is therefore added below only if it really reports as not writable.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  QStringList folders{plainFile + QStringLiteral("/db")};
  if (!QFileInfo(locked).isWritable()) folders << locked;
  for (const QString &folder : folders) {
    // Only DatabaseError is caught, so a failure reported as another exception type escapes and
    // fails the test. Each folder is tried on its own.
    try {
      await(AppDatabase::open(folder));
      ADD_FAILURE() << "the open succeeded in " << folder.toStdString();
    } catch (const DatabaseError &e) {
      EXPECT_FALSE(e.message().isEmpty());
    }
  }
  // Write permission is given back so the temporary folder can be cleaned up.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(OpenDatabase, ReopeningAVersion11FileKeepsRowsAndRunsNoStep) {
  QTemporaryDir dir;
  {
    auto db = await(AppDatabase::open(dir.path()));
    await(jobTask(*db, [](Connection &c) {
      c.execute(QStringLiteral("INSERT INTO local_settings (key, value, updated_at) VALUES ('k', 'v', 1)"));
      // Dropped while the version stays at 11, so the index found after reopening cannot come from
      // an upgrade step.
      c.execute(QStringLiteral("DROP INDEX idx_tasks_status"));
    }));
  }
  // The first database was closed at the end of the block, which makes this a second open of the
  // same file.
  auto db = await(AppDatabase::open(dir.path()));
  RawDb raw(openPath(dir, QStringLiteral("ovra.sqlite")));
  EXPECT_EQ(raw.scalar(QStringLiteral("SELECT value FROM local_settings")), QStringLiteral("v"));
  // The index pass runs on every open and restores a missing index.
  EXPECT_EQ(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'idx_tasks_status'")),
            QStringLiteral("1"));
}

}  // namespace
}  // namespace ovra::db::testing
