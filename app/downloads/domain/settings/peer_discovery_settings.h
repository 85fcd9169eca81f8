#pragma once
// Pushes the configuration's peer-discovery values (extra trackers, outgoing encryption) into the torrent
// engine once and again after every configuration change. Failures are the engine's to refuse and are
// dropped.

#include "app/core/config/remote_config.h"
#include "app/downloads/domain/engine/torrent_engine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace ovra {

// "peer.extraTrackers" item by item when it is a list, else empty.
QStringList peerExtraTrackers(const RemoteConfig &config);

class PeerDiscoverySettings : public QObject {
  Q_OBJECT
 public:
  PeerDiscoverySettings(std::shared_ptr<TorrentEngine> engine, std::function<RemoteConfig()> config,
                        QObject *parent = nullptr);
  void apply();

 private:
  std::shared_ptr<TorrentEngine> engine_;
  std::function<RemoteConfig()> config_;
};

}  // namespace ovra
