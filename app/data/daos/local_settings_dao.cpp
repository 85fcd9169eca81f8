/*
 * Keeps the settings in one table and hands them out as a map sorted by key. readAll and watchAll
 * both run readAllOn, so a single read and a watched one build the map in the same way.
 */
#include "app/data/daos/local_settings_dao.h"

namespace ovra::db {

SettingsMap LocalSettingsDao::readAllOn(Connection &c) {
  SettingsMap out;
  for (const LocalSettingRow &row : c.selectRows<LocalSettingRow>(QStringLiteral("SELECT * FROM \"local_settings\"")))
    out.insert(row.key, row.value);
  return out;
}

QCoro::Task<SettingsMap> LocalSettingsDao::readAll() { return db().run(&LocalSettingsDao::readAllOn); }

WatchedQuery<SettingsMap> *LocalSettingsDao::watchAll(QObject *parent) {
  return db().watch<SettingsMap>(&LocalSettingsDao::readAllOn, parent);
}

QCoro::Task<qint64> LocalSettingsDao::deleteKey(QString key) {
  auto job = [key](Connection &c) {
    return c.execute(QStringLiteral("DELETE FROM \"local_settings\" WHERE \"key\" = ?"), {key});
  };
  return db().run(job);
}

QCoro::Task<void> LocalSettingsDao::upsert(LocalSettingsCompanion values) {
  const LocalSettingsTable *table = &localSettings();
  auto job = [table, values](Connection &c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  return db().run(job);
}

QCoro::Task<void> LocalSettingsDao::upsert(QString key, QString value, QDateTime updatedAt) {
  // Goes through the other overload, so both forms write alike. The time is set as well, so a
  // stored key gets a new updated_at even when its value is unchanged.
  LocalSettingsCompanion values;
  values.key = key;
  values.value = value;
  values.updatedAt = updatedAt;
  return upsert(values);
}

}  // namespace ovra::db
