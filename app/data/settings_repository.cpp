#include "app/data/settings_repository.h"

namespace ovra {

// The operations catch by hand rather than through runGuarded's lambdas: a lambda inside a coroutine
// frame trips g++'s linkage warning when the sources are compiled together in one unit.

SettingsRepository::SettingsRepository(db::LocalSettingsDao &dao, const Clock &clock) : dao_(dao), clock_(clock) {}

QCoro::Task<Result<db::SettingsMap>> SettingsRepository::readAll() {
  // Plain statements around each co_await: g++ 12 mishandles temporaries in an expression that awaits.
  std::optional<db::SettingsMap> settings;
  std::exception_ptr failure;
  try {
    settings = co_await dao_.readAll();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return Success(std::move(*settings));
  co_return Failure(AppError::from(failure));
}

db::WatchedQuery<db::SettingsMap> *SettingsRepository::watchAll(QObject *parent) { return dao_.watchAll(parent); }

QCoro::Task<Result<void>> SettingsRepository::write(QString key, QString value) {
  const QDateTime now = clock_.nowUtc();
  std::exception_ptr failure;
  try {
    co_await dao_.upsert(key, value, now);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return Success();
  const auto error = AppError::from(failure);
  // The caller decides whether a failed write matters; the store does not retry.
  logger_.warning(QStringLiteral("write setting failed"), {{"key", key}}, error);
  co_return Failure(error);
}

QCoro::Task<Result<void>> SettingsRepository::remove(QString key) {
  std::exception_ptr failure;
  try {
    co_await dao_.deleteKey(key);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return Success();
  co_return Failure(AppError::from(failure));
}

}  // namespace ovra
