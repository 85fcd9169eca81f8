/*
 * Moves configuration snapshots between the API, the cache row and RemoteConfig. Each public
 * operation passes a private coroutine, which is free to throw, to runGuarded and returns the
 * Result that comes back. Cache failures are also logged here, while a fetch failure is left to
 * the caller.
 */
#include "app/core/config/config_repository.h"

#include "app/core/clock.h"
#include "app/core/failures.h"
#include "app/core/json_decode.h"
#include "app/core/run_guarded.h"

namespace ovra {

ConfigRepository::ConfigRepository(ConfigApi api, ConfigCacheStore &cache, const Clock &clock)
    : m_api(api), m_cache(cache), m_clock(clock) {}

QCoro::Task<RemoteConfig> ConfigRepository::fetchAndParse() {
  const nlohmann::json answer = co_await m_api.fetch();
  co_return RemoteConfig::fromResponse(answer, m_clock);
}

QCoro::Task<Result<RemoteConfig>> ConfigRepository::fetchRemote() {
  co_return co_await runGuarded([this] { return fetchAndParse(); });
}

QCoro::Task<std::optional<RemoteConfig>> ConfigRepository::readAndParse() {
  const std::optional<ConfigCacheRow> row = co_await m_cache.readClientRow();
  // No row is a success without a value, not a failure, so an empty cache logs no warning.
  if (!row) co_return std::nullopt;
  const QByteArray text = row->payloadJson.toUtf8();
  const auto payload = decodeJson(std::string_view(text.constData(), text.size()));
  // Text that does not parse is a failure, whereas valid JSON of another shape, such as [1],
  // counts as nothing cached.
  if (payload.is_discarded()) throw FormatError(QStringLiteral("配置缓存不是有效的 JSON"));
  if (!payload.is_object()) co_return std::nullopt;
  co_return RemoteConfig::fromCache(payload, m_clock);
}

QCoro::Task<Result<std::optional<RemoteConfig>>> ConfigRepository::readCache() {
  auto result = co_await runGuarded([this] { return readAndParse(); });
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("read cached config failed"), {}, error); });
  co_return result;
}

QCoro::Task<> ConfigRepository::writeRow(RemoteConfig snapshot) {
  ConfigCacheRow row;
  // The version is stored twice, here and inside the payload; reading back uses the payload's copy
  // alone.
  row.version = snapshot.version();
  row.payloadJson = QString::fromStdString(snapshot.toCacheJson().dump());
  // This is the time of the write. The snapshot's own publishedAt travels inside the payload.
  row.updatedAt = m_clock.nowLocal();
  co_await m_cache.writeClientRow(std::move(row));
}

QCoro::Task<Result<void>> ConfigRepository::writeCache(RemoteConfig snapshot) {
  // The task is made here and only handed to the guard: g++ 12 corrupts values captured by a lambda
  // and passed on into a coroutine's parameters.
  QCoro::Task<> write = writeRow(snapshot);
  // The lambda moves the task out, so it can deliver it just once.
  auto result = co_await runGuarded([&write] { return std::move(write); });
  result.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("save config cache failed"), {}, error); });
  co_return result;
}

}  // namespace ovra
