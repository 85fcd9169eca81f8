/*
 * Declares the coroutine interface through which configuration is fetched, read from the cache and
 * saved, with each outcome returned as a Result.
 */
#pragma once

#include <optional>

#include "app/core/config/config_api.h"
#include "app/core/config/config_cache_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/result.h"

namespace ovra {

class Clock;

// The I/O of the remote configuration: GET "/config" and the one cache row.
class ConfigRepository {
 public:
  ConfigRepository(ConfigApi api, ConfigCacheStore &cache, const Clock &clock);
  virtual ~ConfigRepository() = default;

  // Virtual, so a subclass can replace the I/O.
  virtual QCoro::Task<Result<RemoteConfig>> fetchRemote();
  // A success holding nullopt means nothing usable is stored.
  virtual QCoro::Task<Result<std::optional<RemoteConfig>>> readCache();
  virtual QCoro::Task<Result<void>> writeCache(RemoteConfig snapshot);

 private:
  QCoro::Task<RemoteConfig> fetchAndParse();
  QCoro::Task<std::optional<RemoteConfig>> readAndParse();
  QCoro::Task<> writeRow(RemoteConfig snapshot);

  ConfigApi m_api;
  // Not owned: the cache and the clock must outlive the repository and its running tasks.
  ConfigCacheStore &m_cache;
  const Clock &m_clock;
  AppLogger m_log{QStringLiteral("config.repository")};
};

}  // namespace ovra
