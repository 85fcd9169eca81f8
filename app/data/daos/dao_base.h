#pragma once
// Base of every data-access object: the database it is bound to and its tables. A DAO keeps no other
// state. Its operations are coroutines of the UI thread; each statement runs on the database worker.
// Operations are plain functions that queue a named job and hand back its task (no coroutine frame
// holds the job; see AppDatabase::run for why).

#include "app/data/app_database.h"

#include <QStringList>

namespace ovra::db {

// A row filter: SQL text of our own with `?` marks, and the values bound to them.
struct SqlFilter {
  QString sql;
  SqlParams params;
};

// "?, ?, ?" for a list of values: the statement's shape depends only on the count, never on input.
QString placeholders(qsizetype count);
SqlParams textParams(const QStringList &values);

class DaoBase {
 public:
  explicit DaoBase(AppDatabase &db) : db_(db) {}
  AppDatabase &attachedDatabase() const { return db_; }

 protected:
  AppDatabase &db() const { return db_; }
  UsersTable &users() const { return db_.users(); }
  DevicesTable &devices() const { return db_.devices(); }
  ResourcesTable &resources() const { return db_.resources(); }
  ResourceFilesTable &resourceFiles() const { return db_.resourceFiles(); }
  TasksTable &tasks() const { return db_.tasks(); }
  LocalFilesTable &localFiles() const { return db_.localFiles(); }
  MembershipSnapshotTable &membershipSnapshot() const { return db_.membershipSnapshot(); }
  CapacitySnapshotTable &capacitySnapshot() const { return db_.capacitySnapshot(); }
  InvitesTable &invites() const { return db_.invites(); }
  AdEventsTable &adEvents() const { return db_.adEvents(); }
  AdRewardGrantsTable &adRewardGrants() const { return db_.adRewardGrants(); }
  ConfigsTable &configs() const { return db_.configs(); }
  LocalSettingsTable &localSettings() const { return db_.localSettings(); }
  VaultItemsTable &vaultItems() const { return db_.vaultItems(); }
  AnalyticsEventsTable &analyticsEvents() const { return db_.analyticsEvents(); }
  AnalyticsEventPropertiesTable &analyticsEventProperties() const { return db_.analyticsEventProperties(); }
  MessagesTable &messages() const { return db_.messages(); }

 private:
  AppDatabase &db_;
};

}  // namespace ovra::db
