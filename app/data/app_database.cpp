/*
 * Owns the app's local SQLite database: it opens the file, gives out tables and DAOs, wakes query
 * watches and removes a user's data. open() first moves a file with the legacy name into place,
 * then builds the object and waits for a trivial query, so a caller receives a database that
 * already answers. Database work runs as jobs on a Connection through the DbWorker, whose change
 * signal returns as a queued call and is passed on to the registered watches. Tables and DAOs are
 * built at first use and live as long as the database.
 */
#include "app/data/app_database.h"

#include "app/data/core_bridge.h"
#include "app/data/daos/ad_events_dao.h"
#include "app/data/daos/ad_reward_grants_dao.h"
#include "app/data/daos/analytics_dao.h"
#include "app/data/daos/configs_dao.h"
#include "app/data/daos/invites_dao.h"
#include "app/data/daos/local_files_dao.h"
#include "app/data/daos/local_settings_dao.h"
#include "app/data/daos/membership_dao.h"
#include "app/data/daos/messages_dao.h"
#include "app/data/daos/resources_dao.h"
#include "app/data/daos/tasks_dao.h"
#include "app/data/daos/users_dao.h"
#include "app/data/daos/vault_items_dao.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace ovra::db {

// One slot for each table and DAO, empty until its accessor is first called. Members are destroyed
// in reverse order, so the DAOs go before the tables. The accessor macros below use the slot's
// name as the method's name, so the two must match.
struct AppDatabase::Members {
  std::unique_ptr<UsersTable> users;
  std::unique_ptr<DevicesTable> devices;
  std::unique_ptr<ResourcesTable> resources;
  std::unique_ptr<ResourceFilesTable> resourceFiles;
  std::unique_ptr<TasksTable> tasks;
  std::unique_ptr<LocalFilesTable> localFiles;
  std::unique_ptr<MembershipSnapshotTable> membershipSnapshot;
  std::unique_ptr<CapacitySnapshotTable> capacitySnapshot;
  std::unique_ptr<InvitesTable> invites;
  std::unique_ptr<AdEventsTable> adEvents;
  std::unique_ptr<AdRewardGrantsTable> adRewardGrants;
  std::unique_ptr<ConfigsTable> configs;
  std::unique_ptr<SubtitleCacheTable> subtitleCache;
  std::unique_ptr<LocalSettingsTable> localSettings;
  std::unique_ptr<VaultItemsTable> vaultItems;
  std::unique_ptr<AnalyticsEventsTable> analyticsEvents;
  std::unique_ptr<AnalyticsEventPropertiesTable> analyticsEventProperties;
  std::unique_ptr<MessagesTable> messages;

  std::unique_ptr<UsersDao> usersDao;
  std::unique_ptr<ResourcesDao> resourcesDao;
  std::unique_ptr<TasksDao> tasksDao;
  std::unique_ptr<LocalFilesDao> localFilesDao;
  std::unique_ptr<MembershipDao> membershipDao;
  std::unique_ptr<InvitesDao> invitesDao;
  std::unique_ptr<ConfigsDao> configsDao;
  std::unique_ptr<AdEventsDao> adEventsDao;
  std::unique_ptr<AdRewardGrantsDao> adRewardGrantsDao;
  std::unique_ptr<LocalSettingsDao> localSettingsDao;
  std::unique_ptr<VaultItemsDao> vaultItemsDao;
  std::unique_ptr<AnalyticsDao> analyticsDao;
  std::unique_ptr<MessagesDao> messagesDao;
};

namespace app_database_detail {
template <class T, class... Args>
T &lazy(std::unique_ptr<T> &slot, Args &&...args) {
  // The slot is tested and filled without a lock, so first use has to stay on one thread. The
  // object lives on the heap, and the returned reference stays valid until the database is
  // destroyed.
  if (!slot) slot = std::make_unique<T>(std::forward<Args>(args)...);
  return *slot;
}

std::filesystem::path fsPath(const QString &path) {
  // encodeName() gives the bytes Qt itself uses for file names, so both libraries address the same
  // file.
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Tables whose rows follow a parent row through ON DELETE CASCADE, so their watchers wake too.
QHash<QString, QStringList> cascadeChildren() {
  QHash<QString, QStringList> out;
  // The map goes from parent to children: a parent named by both schemas gets a list of two
  // tables. Only these two schemas are read, so another table with a cascading foreign key must be
  // added here for its watchers to wake.
  for (const TableSchema *s : {&DevicesTable::tableSchema(), &VaultItemsTable::tableSchema()})
    for (const char *parent : s->parents) out[QString::fromUtf8(parent)] << QString::fromUtf8(s->name);
  return out;
}
}  // namespace app_database_detail

// Expands to one accessor per table, for example users(), which fills members_->users on its first
// call. Tables receive a pointer to the database, while the DAOs further down receive a reference.
#define OVRA_DB_TABLE_MEMBER_(Type, name) \
  Type &AppDatabase::name() { return app_database_detail::lazy(members_->name, this); }
OVRA_DB_TABLE_MEMBER_(UsersTable, users)
OVRA_DB_TABLE_MEMBER_(DevicesTable, devices)
OVRA_DB_TABLE_MEMBER_(ResourcesTable, resources)
OVRA_DB_TABLE_MEMBER_(ResourceFilesTable, resourceFiles)
OVRA_DB_TABLE_MEMBER_(TasksTable, tasks)
OVRA_DB_TABLE_MEMBER_(LocalFilesTable, localFiles)
OVRA_DB_TABLE_MEMBER_(MembershipSnapshotTable, membershipSnapshot)
OVRA_DB_TABLE_MEMBER_(CapacitySnapshotTable, capacitySnapshot)
OVRA_DB_TABLE_MEMBER_(InvitesTable, invites)
OVRA_DB_TABLE_MEMBER_(AdEventsTable, adEvents)
OVRA_DB_TABLE_MEMBER_(AdRewardGrantsTable, adRewardGrants)
OVRA_DB_TABLE_MEMBER_(ConfigsTable, configs)
OVRA_DB_TABLE_MEMBER_(SubtitleCacheTable, subtitleCache)
OVRA_DB_TABLE_MEMBER_(LocalSettingsTable, localSettings)
OVRA_DB_TABLE_MEMBER_(VaultItemsTable, vaultItems)
OVRA_DB_TABLE_MEMBER_(AnalyticsEventsTable, analyticsEvents)
OVRA_DB_TABLE_MEMBER_(AnalyticsEventPropertiesTable, analyticsEventProperties)
OVRA_DB_TABLE_MEMBER_(MessagesTable, messages)
#undef OVRA_DB_TABLE_MEMBER_

#define OVRA_DB_DAO_MEMBER_(Type, name) \
  Type &AppDatabase::name() { return app_database_detail::lazy(members_->name, *this); }
OVRA_DB_DAO_MEMBER_(UsersDao, usersDao)
OVRA_DB_DAO_MEMBER_(ResourcesDao, resourcesDao)
OVRA_DB_DAO_MEMBER_(TasksDao, tasksDao)
OVRA_DB_DAO_MEMBER_(LocalFilesDao, localFilesDao)
OVRA_DB_DAO_MEMBER_(MembershipDao, membershipDao)
OVRA_DB_DAO_MEMBER_(InvitesDao, invitesDao)
OVRA_DB_DAO_MEMBER_(ConfigsDao, configsDao)
OVRA_DB_DAO_MEMBER_(AdEventsDao, adEventsDao)
OVRA_DB_DAO_MEMBER_(AdRewardGrantsDao, adRewardGrantsDao)
OVRA_DB_DAO_MEMBER_(LocalSettingsDao, localSettingsDao)
OVRA_DB_DAO_MEMBER_(VaultItemsDao, vaultItemsDao)
OVRA_DB_DAO_MEMBER_(AnalyticsDao, analyticsDao)
OVRA_DB_DAO_MEMBER_(MessagesDao, messagesDao)
#undef OVRA_DB_DAO_MEMBER_

AppDatabase::AppDatabase(QString path) : path_(std::move(path)), members_(std::make_unique<Members>()) {
  // The callback captures this, so the worker must not outlive the database; the destructor ends
  // it explicitly. The cascades are set before the open callbacks run, so they already apply to
  // whatever those callbacks do.
  worker_ = std::make_unique<DbWorker>(path_, [this](Connection &c) {
    c.setCascades(app_database_detail::cascadeChildren());
    runOpenCallbacks(c);
  });
  // Queued, so the slot runs later from the event loop of this object's thread and not inside the
  // worker's signal.
  connect(worker_.get(), &DbWorker::tablesChanged, this, &AppDatabase::onTablesChanged, Qt::QueuedConnection);
}

AppDatabase::~AppDatabase() {
  // A watch can outlive the database; clearing its back pointer keeps it from reaching an object
  // that is gone.
  for (QueryWatch *w : watches_) w->db_ = nullptr;
  watches_.clear();
  // Ended here, while the other members still exist, because its callback uses this.
  worker_.reset();
}

void AppDatabase::onTablesChanged(const QSet<QString> &tables) {
  // Copy: a re-run may create or delete watches through the slots it triggers.
  const std::vector<QueryWatch *> current = watches_;
  // Looks each watch up in the live list before using it. With A, B and C in the copy, a re-run of
  // A that takes B off the list means B is skipped without being touched, and C is still
  // invalidated.
  for (QueryWatch *w : current)
    if (std::find(watches_.begin(), watches_.end(), w) != watches_.end()) w->invalidate(tables);
}

std::unique_ptr<AppDatabase> AppDatabase::openExecutor(const QString &directory) {
  return std::unique_ptr<AppDatabase>(new AppDatabase(QDir(directory).filePath(QString::fromUtf8(kFileName))));
}

// The rename has to come first: once a file with the current name exists, the legacy one is left
// where it is. If the check fails, the exception reaches the awaiting caller and the new object is
// released with its pointer.
QCoro::Task<std::shared_ptr<AppDatabase>> AppDatabase::open(QString directory) {
  renameLegacyFile(directory);
  std::shared_ptr<AppDatabase> db = openExecutor(directory);
  // The first use opens the file and runs the open callbacks; it resolves only after they finished.
  co_await db->run(&AppDatabase::checkQuery);
  co_return db;
}

// Moves the legacy database to the current name, once. Without a legacy file, or with a current
// one already there, it changes nothing, so the current file wins when both exist. It throws only
// when it cannot tell whether one of the two files exists.
void AppDatabase::renameLegacyFile(const QString &directory) {
  namespace fs = std::filesystem;
  const fs::path dir = app_database_detail::fsPath(directory);
  const fs::path legacy = dir / kLegacyFileName;
  const fs::path current = dir / kFileName;
  std::error_code ec;
  const bool legacyExists = fs::exists(legacy, ec);
  // A file that is simply missing sets no error; this is for failures such as a folder that may
  // not be searched.
  if (ec) throwDatabaseError(QStringLiteral("cannot check legacy database: ") + QString::fromStdString(ec.message()));
  if (!legacyExists) return;
  const bool currentExists = fs::exists(current, ec);
  if (ec) throwDatabaseError(QStringLiteral("cannot check database: ") + QString::fromStdString(ec.message()));
  if (currentExists) return;

  // Fold committed rows of the write-ahead log into the main file first, so that a failed move of the
  // companion cannot separate those rows from the database they belong to.
  fs::path wal = legacy;
  // Appends to the file name itself, where the / operator would start a new path component. SQLite
  // finds the log by this exact name, the database's name plus "-wal".
  wal += "-wal";
  if (fs::exists(wal, ec)) {
    sqlite3 *handle = nullptr;
    // Opened without the create flag, so this never makes a new file. TRUNCATE copies the log's
    // rows into the main file and then cuts the log to zero bytes.
    if (sqlite3_open_v2(legacy.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
      sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    // SQLite may set the handle even when opening fails, so it is closed in both cases; closing a
    // null handle does nothing. This must happen before the rename, so that no connection holds
    // the file under its old name.
    sqlite3_close_v2(handle);
  }

  fs::rename(legacy, current, ec);
  if (ec) return;  // a file-system error ends the move quietly; a new file is created instead
  // The companions move only after the main file did, since they belong to whichever database
  // shares their name. Closing the last connection normally removes them, so often there is
  // nothing left to move.
  for (const char *suffix : {"-wal", "-shm"}) {
    fs::path from = legacy;
    from += suffix;
    fs::path to = current;
    to += suffix;
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, to, ec);
    if (ec) return;
  }
}

// Reads no table, so it succeeds on any database that opens; its purpose is to force the opening.
void AppDatabase::checkQuery(Connection &c) { c.select(QStringLiteral("SELECT 1")); }

QCoro::Task<void> AppDatabase::purgeUserData(QString userId) {
  // The id is captured by value because this function is no coroutine: its parameter ends at the
  // return, while the job may run later.
  auto job = [userId](Connection &c) { deleteUserRows(c, userId); };
  return transaction(job);
}

// Each statement binds the same single id, and a table without rows for the user is simply left
// unchanged.
void AppDatabase::deleteUserRows(Connection &c, const QString &userId) {
  const SqlParams id{userId};
  c.execute(QStringLiteral("DELETE FROM \"capacity_snapshot\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"membership_snapshot\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"ad_reward_grants\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"subtitle_cache\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"messages\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"ad_events\" WHERE \"user_id\" = ?"), id);
  // One sub-select instead of one parameter per event id: the same rows, and no limit on their number.
  c.execute(QStringLiteral("DELETE FROM \"analytics_event_properties\" WHERE \"event_id\" IN "
                           "(SELECT \"id\" FROM \"analytics_events\" WHERE \"user_id\" = ?)"),
            id);
  // Must follow the delete of the properties, whose sub-select reads this table. With the events
  // gone first, it would find no ids and the property rows would stay behind.
  c.execute(QStringLiteral("DELETE FROM \"analytics_events\" WHERE \"user_id\" = ?"), id);
  // Matches the user as the inviter; the column has a different name here than in the other
  // tables.
  c.execute(QStringLiteral("DELETE FROM \"invites\" WHERE \"inviter_user_id\" = ?"), id);
  // Devices before the user: the user's row would take them along through the foreign key anyway.
  c.execute(QStringLiteral("DELETE FROM \"devices\" WHERE \"user_id\" = ?"), id);
  c.execute(QStringLiteral("DELETE FROM \"users\" WHERE \"id\" = ?"), id);
}

}  // namespace ovra::db
