#pragma once

#include <QObject>
#include <QPointer>

#include "app/core/config/config_repository.h"
#include "app/core/config/remote_config.h"

namespace ovra {

// Owns the current remote configuration: the built-in defaults from construction, the cached copy once
// the database is open, the service's answer on every refresh. Readers ask current() at the moment of
// use; every accepted snapshot is also announced by snapshotAccepted (the container's watched value
// follows it).
class ConfigService : public QObject {
  Q_OBJECT

 public:
  explicit ConfigService(ConfigRepository &repository, QObject *parent = nullptr);

  const RemoteConfig &current() const { return m_current; }

  // bundled: refused; cache: accepted unless its version is below the current one; remote: accepted.
  bool apply(const RemoteConfig &snapshot);
  // Applies; an accepted remote snapshot is then written to the cache without waiting.
  void applyAndCache(const RemoteConfig &snapshot);
  QCoro::Task<Result<RemoteConfig>> refresh();
  // Run once by the bootstrap right after the database opened.
  QCoro::Task<> loadCached();

  // Ends the announcements (the service is being disposed).
  void close() { m_closed = true; }

 Q_SIGNALS:
  void snapshotAccepted(const ovra::RemoteConfig &snapshot);

 private:
  QCoro::Task<> writeCacheDetached(RemoteConfig snapshot);

  ConfigRepository &m_repository;
  RemoteConfig m_current;
  bool m_closed = false;
  AppLogger m_log{QStringLiteral("config.service")};
};

}  // namespace ovra
