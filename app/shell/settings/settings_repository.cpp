/*
 * Passes key-value settings between callers and the DAO, adding a timestamp to writes. Reads,
 * writes and removals run through runGuarded and come back as a Result, while the watch is handed
 * out directly.
 */
#include "app/shell/settings/settings_repository.h"

#include "app/core/run_guarded.h"

namespace ovra {

SettingsRepository::SettingsRepository(db::LocalSettingsDao& dao, const Clock& clock) : dao_(dao), clock_(clock) {}

QCoro::Task<Result<db::SettingsMap>> SettingsRepository::readAll()
{
    db::LocalSettingsDao* dao = &dao_;
    co_return co_await runGuarded([dao]() -> QCoro::Task<db::SettingsMap> { co_return co_await dao->readAll(); });
}

db::WatchedQuery<db::SettingsMap>* SettingsRepository::watchAll(QObject* parent)
{
    // Unlike the other calls, this one has no guard and returns no Result.
    return dao_.watchAll(parent);
}

QCoro::Task<Result<void>> SettingsRepository::write(QString key, QString value)
{
    db::LocalSettingsDao* dao = &dao_;
    // Taken before the upsert is awaited, so the stamp does not depend on how long storing takes.
    const QDateTime now = clock_.nowUtc();
    auto result = co_await runGuarded([dao, key, value, now]() -> QCoro::Task<void> {
        co_await dao->upsert(key, value, now);
    });
    // The caller decides whether a failed write matters; the store does not retry.
    if (result.isFailure()) logger_.warning(QStringLiteral("write setting failed"), {{"key", key}}, result.error());
    co_return result;
}

QCoro::Task<Result<void>> SettingsRepository::remove(QString key)
{
    db::LocalSettingsDao* dao = &dao_;
    co_return co_await runGuarded([dao, key]() -> QCoro::Task<void> { co_await dao->deleteKey(key); });
}

} // namespace ovra
