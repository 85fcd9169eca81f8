#include "app/data/daos/local_settings_dao.h"

namespace ovra::db {

SettingsMap LocalSettingsDao::readAllOn(Connection& c) {
  SettingsMap out;
  for (const LocalSettingRow& row : c.selectRows<LocalSettingRow>(QStringLiteral("SELECT * FROM \"local_settings\"")))
    out.insert(row.key, row.value);
  return out;
}

QCoro::Task<SettingsMap> LocalSettingsDao::readAll() { auto job = &LocalSettingsDao::readAllOn;
co_return co_await db().run(job); }

WatchedQuery<SettingsMap>* LocalSettingsDao::watchAll(QObject* parent) {
  return db().watch<SettingsMap>(&LocalSettingsDao::readAllOn, parent);
}

QCoro::Task<qint64> LocalSettingsDao::deleteKey(QString key) {
  auto job = [key](Connection& c) {
    return c.execute(QStringLiteral("DELETE FROM \"local_settings\" WHERE \"key\" = ?"), {key});
  };
  co_return co_await db().run(job);
}

QCoro::Task<void> LocalSettingsDao::upsert(LocalSettingsCompanion values) {
  const LocalSettingsTable* table = &localSettings();
  auto job = [table, values](Connection& c) { c.insert(*table, values, InsertMode::UpsertOnPrimaryKey); };
  co_await db().run(job);
}

QCoro::Task<void> LocalSettingsDao::upsert(QString key, QString value, QDateTime updatedAt) {
  LocalSettingsCompanion values;
  values.key = key;
  values.value = value;
  values.updatedAt = updatedAt;
  co_await upsert(values);
}

}  // namespace ovra::db
