#pragma once
// Data access for local_settings, the device's key/value settings.

#include "app/data/daos/dao_base.h"

#include <QMap>

namespace ovra::db {

using SettingsMap = QMap<QString, QString>;

class LocalSettingsDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  QCoro::Task<SettingsMap> readAll();
  // The whole map at once and again after every committed write to the table. Owned by `parent`.
  WatchedQuery<SettingsMap> *watchAll(QObject *parent = nullptr);
  // Number of rows deleted (0 or 1); a missing key is no error.
  QCoro::Task<qint64> deleteKey(QString key);
  // A new key inserts; a stored key gets value and updated_at replaced.
  QCoro::Task<void> upsert(LocalSettingsCompanion values);
  QCoro::Task<void> upsert(QString key, QString value, QDateTime updatedAt);

  static SettingsMap readAllOn(Connection &c);
};

}  // namespace ovra::db
