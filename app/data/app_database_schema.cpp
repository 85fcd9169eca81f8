// Creating, upgrading and indexing the schema when the connection opens.
#include "app/data/app_database.h"
#include "app/data/core_bridge.h"
#include "app/data/schema_indexes.h"

namespace ovra::db {

namespace schema_detail {

// Every table in the order of the table list: creation of a new file follows it.
const std::vector<const TableSchema *> &allTables() {
  // Built once, on the first call; later calls return the same vector. A table missing here would
  // not be made in a new file, even if an upgrade step creates it for older ones.
  static const std::vector<const TableSchema *> tables{&UsersTable::tableSchema(),
                                                       &DevicesTable::tableSchema(),
                                                       &ResourcesTable::tableSchema(),
                                                       &ResourceFilesTable::tableSchema(),
                                                       &TasksTable::tableSchema(),
                                                       &LocalFilesTable::tableSchema(),
                                                       &MembershipSnapshotTable::tableSchema(),
                                                       &CapacitySnapshotTable::tableSchema(),
                                                       &InvitesTable::tableSchema(),
                                                       &AdEventsTable::tableSchema(),
                                                       &AdRewardGrantsTable::tableSchema(),
                                                       &ConfigsTable::tableSchema(),
                                                       &SubtitleCacheTable::tableSchema(),
                                                       &LocalSettingsTable::tableSchema(),
                                                       &VaultItemsTable::tableSchema(),
                                                       &AnalyticsEventsTable::tableSchema(),
                                                       &AnalyticsEventPropertiesTable::tableSchema(),
                                                       &MessagesTable::tableSchema()};
  return tables;
}

// The temporary TableBase has no database behind it: it supplies the statement text, which `c`
// runs. The text follows the current schema, so even an old upgrade step creates a table with
// today's columns.
void createTable(Connection &c, const TableSchema &schema) { c.execute(TableBase(nullptr, schema).createStatement()); }

// SQLite adds one column per ALTER TABLE, hence one statement per name. A column that already
// exists makes it fail and ends the upgrade.
void addColumns(Connection &c, const TableSchema &schema, std::initializer_list<const char *> columns) {
  const TableBase table(nullptr, schema);
  for (const char *column : columns) c.execute(table.addColumnStatement(QString::fromUtf8(column)));
}

}  // namespace schema_detail

const std::vector<const TableSchema *> &allTableSchemas() { return schema_detail::allTables(); }

// Creates or upgrades by the stored version, then runs beforeOpen, then writes the version. SQLite
// reports 0 for a new file. With 11 stored, neither branch is taken.
void AppDatabase::runOpenCallbacks(Connection &c) {
  // SQLite cannot switch to WAL inside a transaction, so this comes before the ones below.
  c.select(QStringLiteral("PRAGMA journal_mode=WAL;"));
  const int stored = c.userVersion();
  if (stored == 0) {
    c.transaction([this](Connection &tx) { onCreate(tx); });
  } else if (stored != kSchemaVersion) {
    c.transaction([this, stored](Connection &tx) { onUpgrade(tx, stored, kSchemaVersion); });
  }
  beforeOpen(c);
  // Written only after every callback succeeded: a failed open runs the same ladder next time.
  if (stored != kSchemaVersion) c.setUserVersion(kSchemaVersion);
}

void AppDatabase::onCreate(Connection &c) {
  for (const TableSchema *schema : schema_detail::allTables()) schema_detail::createTable(c, *schema);
  ensureIndexes(c);
}

// Each test looks at the stored version, so an old file passes through the later steps in order.
// From 8 it gets the messages table and then the invite reward columns; from 10 it gets `pinned`
// on messages.
void AppDatabase::onUpgrade(Connection &c, int from, int /*to*/) {
  using schema_detail::addColumns;
  using schema_detail::createTable;
  if (from < 2) addColumns(c, TasksTable::tableSchema(), {"engine_task_id", "file_index"});
  if (from < 3) {
    createTable(c, LocalSettingsTable::tableSchema());
    addColumns(c, TasksTable::tableSchema(), {"upload_speed"});
  }
  if (from < 4) addColumns(c, TasksTable::tableSchema(), {"created_seq"});
  if (from < 5) addColumns(c, TasksTable::tableSchema(), {"priority", "pinned", "user_rank", "accelerate_priority"});
  if (from < 6) createTable(c, VaultItemsTable::tableSchema());
  if (from < 7) {
    // The renames come before the creates below: with the new names already taken, ALTER TABLE
    // would fail and the old rows could not move over.
    renameTableIfPresent(c, QStringLiteral("memberships"), QStringLiteral("membership_snapshot"));
    renameTableIfPresent(c, QStringLiteral("capacity_packs"), QStringLiteral("capacity_snapshot"));
    // A file that never had the old tables still needs the snapshots: every login that carries a
    // membership writes them.
    createTable(c, MembershipSnapshotTable::tableSchema());
    createTable(c, CapacitySnapshotTable::tableSchema());
    createTable(c, AdRewardGrantsTable::tableSchema());
    addColumns(c, InvitesTable::tableSchema(), {"invitee_device_id", "signup_source"});
    // A renamed table keeps its indexes under their old names, so these are dropped by name.
    c.execute(QStringLiteral("DROP INDEX IF EXISTS idx_memberships_user"));
    c.execute(QStringLiteral("DROP INDEX IF EXISTS idx_capacity_packs_user"));
  }
  if (from < 8) {
    createTable(c, AnalyticsEventsTable::tableSchema());
    createTable(c, AnalyticsEventPropertiesTable::tableSchema());
  }
  if (from < 9) createTable(c, MessagesTable::tableSchema());
  if (from < 10)
    addColumns(c, InvitesTable::tableSchema(),
               {"reward_first_crystal", "reward_retention_crystal", "first_rewarded_at", "retention_due_at",
                "retention_rewarded_at"});
  // Files below 9 have just got messages from the current schema, `pinned` included, and adding it
  // again would fail; versions 9 and 10 still lack it.
  if (from >= 9 && from < 11) addColumns(c, MessagesTable::tableSchema(), {"pinned"});
  ensureIndexes(c);
}

void AppDatabase::beforeOpen(Connection &c) {
  c.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
  ensureIndexes(c);
}

// A failed index is logged and skipped, so the store still opens. beforeOpen calls this on each
// open, which gives a skipped index another try.
void AppDatabase::ensureIndexes(Connection &c) {
  QStringList failed;
  for (const char *statement : kIndexStatements) {
    try {
      c.execute(QString::fromUtf8(statement));
    } catch (...) {
      failed << indexNameOf(QString::fromUtf8(statement));
    }
  }
  if (!failed.isEmpty()) logDatabaseWarning(QStringLiteral("index creation skipped"), failed);
  try {
    c.execute(QString::fromUtf8(kActiveTaskFileIndex));
  } catch (...) {
    bool expected = false;
    // A create or upgrade runs ensureIndexes twice; the exchange from false to true succeeds once,
    // so this warning is not repeated. The flag is atomic because the worker sets it while other
    // threads may read it.
    if (duplicateTaskIndexFlag_.compare_exchange_strong(expected, true))
      logDatabaseWarningWithError(QStringLiteral("duplicate task index unavailable, falling back to code guard"),
                                  describeError(std::current_exception()));
  }
}

void AppDatabase::renameTableIfPresent(Connection &c, const QString &oldName, const QString &newName) {
  const ResultRows found =
      c.select(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), {oldName});
  if (found.empty()) return;
  // Table names are our own constants (never input); ALTER TABLE cannot take bound parameters.
  c.execute(QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(oldName, newName));
}

}  // namespace ovra::db
