#pragma once

#include "app/core/app_logger.h"
#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/data/daos/local_settings_dao.h"

#include <QCoroTask>
#include <QString>

namespace ovra {

// The only way to read and write the device's local settings (text pairs in local_settings). Each key
// belongs to the part of the app that reads it; the repository adds no meaning and keeps no cache.
// Nothing raises: failures come back as a Failure.
class SettingsRepository {
 public:
  explicit SettingsRepository(db::LocalSettingsDao &dao, const Clock &clock = Clock::system());

  QCoro::Task<Result<db::SettingsMap>> readAll();
  // The whole map now and again after every change of the table, whoever wrote it. The watch belongs
  // to parent (or to the caller); deleting it ends the watching.
  db::WatchedQuery<db::SettingsMap> *watchAll(QObject *parent = nullptr);
  // Inserts the key or replaces its value and time (now, UTC) in one statement.
  QCoro::Task<Result<void>> write(QString key, QString value);
  // Deleting a key that is not stored succeeds.
  QCoro::Task<Result<void>> remove(QString key);

 private:
  db::LocalSettingsDao &dao_;
  const Clock &clock_;
  AppLogger logger_{QStringLiteral("settings.repository")};
};

}  // namespace ovra
