/*
 * Reads the current configuration on each apply() and hands the extra trackers and the encryption
 * choice to the torrent engine without waiting for the result. The push runs as a detached
 * coroutine that swallows its own failures.
 */
#include "app/downloads/domain/settings/peer_discovery_settings.h"

namespace ovra {

namespace {

// Parameters are taken by value so the coroutine frame owns them: apply() drops the task and
// returns, possibly before the engine has finished.
QCoro::Task<void> pushDetached(std::shared_ptr<TorrentEngine> engine, QStringList trackers, QString encryption) {
  try {
    co_await engine->setPeerDiscovery(trackers, encryption);
  } catch (...) {
    // The engine not ready or refusing the text: nothing to do until the next configuration.
  }
}

}  // namespace

QStringList peerExtraTrackers(const RemoteConfig &config) {
  QStringList out;
  const auto value = config[QStringLiteral("peer.extraTrackers")];
  if (!value || !value->is_array()) return out;
  for (const auto &item : *value) {
    // An item that is not a string is passed on as its JSON text, so the number 42 becomes "42".
    out << (item.is_string() ? fromStd(item.get<std::string>()) : fromStd(item.dump()));
  }
  return out;
}

PeerDiscoverySettings::PeerDiscoverySettings(std::shared_ptr<TorrentEngine> engine,
                                             std::function<RemoteConfig()> config, QObject *parent)
    : QObject(parent), engine_(std::move(engine)), config_(std::move(config)) {}

void PeerDiscoverySettings::apply() {
  const RemoteConfig config = config_();
  const QString encryption = config.getString(QStringLiteral("peer.outgoingEncryption"), QStringLiteral("forced"));
  pushDetached(engine_, peerExtraTrackers(config), encryption);
}

}  // namespace ovra
