/*
 * Keeps one current snapshot and decides which newcomers may replace it. Both the cache load and
 * the refresh go through apply(), which stores the snapshot before announcing it; a remote one is
 * then saved in the background. The coroutines hold a QPointer across each wait, because the
 * service may be destroyed before they resume.
 */
#include "app/core/config/config_service.h"

namespace ovra {

ConfigService::ConfigService(ConfigRepository &repository, QObject *parent)
    : QObject(parent), m_repository(repository), m_current(RemoteConfig::bundled()) {}

bool ConfigService::apply(const RemoteConfig &snapshot) {
  switch (snapshot.source()) {
    case ConfigSource::bundled:
      return false;
    case ConfigSource::cache:
      // With version 7 current, a cached 5 is refused and a cached 7 is accepted. The bundled
      // snapshot has version 0, so a cached 0 also replaces it.
      if (snapshot.version() < m_current.version()) return false;
      break;
    // No version check: a remote snapshot replaces the current one even when its number is lower.
    case ConfigSource::remote:
      break;
  }
  m_current = snapshot;
  // After close() the current value still changes, but silently.
  if (!m_closed) emit snapshotAccepted(m_current);
  return true;
}

void ConfigService::applyAndCache(const RemoteConfig &snapshot) {
  if (apply(snapshot) && snapshot.source() == ConfigSource::remote) writeCacheDetached(snapshot);
}

// Takes the snapshot by value, since the caller does not wait and its reference may be gone after
// the suspension.
QCoro::Task<> ConfigService::writeCacheDetached(RemoteConfig snapshot) {
  // Runs on its own; nothing may escape it, and the service may be gone when the write completes.
  QPointer<ConfigService> self(this);
  try {
    const Result<void> written = co_await m_repository.writeCache(snapshot);
    // The logger is a member, so it may be touched only while the service still exists.
    if (self && written.isFailure()) m_log.warning(QStringLiteral("save config cache failed"), {}, written.error());
  } catch (...) {
  }
}

QCoro::Task<Result<RemoteConfig>> ConfigService::refresh() {
  QPointer<ConfigService> self(this);
  Result<RemoteConfig> result = co_await m_repository.fetchRemote();
  // The caller gets the fetched result even if the service has gone; only applying it is skipped.
  if (self) result.onSuccess([this](const RemoteConfig &snapshot) { applyAndCache(snapshot); });
  co_return result;
}

QCoro::Task<> ConfigService::loadCached() {
  QPointer<ConfigService> self(this);
  const Result<std::optional<RemoteConfig>> cached = co_await m_repository.readCache();
  if (!self) co_return;
  cached.onSuccess([this](const std::optional<RemoteConfig> &snapshot) {
    if (snapshot) apply(*snapshot);
  });
  cached.onFailure(
      [this](const AppError &error) { m_log.warning(QStringLiteral("read cached config failed"), {}, error); });
  m_log.info(QStringLiteral("config ready"),
             JsonMap{{"version", m_current.version()}, {"source", configSourceName(m_current.source())}});
}

}  // namespace ovra
