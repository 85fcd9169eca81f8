#include <algorithm>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "host/torrent/engine_parts.h"
#include "host/torrent/engine_peer_store.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_peers_detail {
// Enough for every seed of a small swarm; a large swarm finds its peers through trackers and the DHT.
constexpr std::size_t kMaxKnownPeers = engine_peer_store::kMaxStoredPeers;
// A starved task dials its known peers again after 2 s without any connection, then after 4 s, 8 s ... at
// most once a minute while it stays starved.
constexpr int64_t kFirstStarvedRedialMs = 2000;
constexpr int64_t kMaxStarvedRedialMs = 60000;
}  // namespace engine_peers_detail

void PeerDialer::rememberPeer(Task &task, const lt::tcp::endpoint &peer) {
  auto &peers = task.knownPeers;
  if (std::find(peers.begin(), peers.end(), peer) != peers.end()) return;
  if (peers.size() >= engine_peers_detail::kMaxKnownPeers) peers.erase(peers.begin());
  peers.push_back(peer);
  task.knownPeersChanged = true;
}

void PeerDialer::recallStoredPeers(Task &task) {
  // Behind the peers the link itself names, while there is room: those are the freshest word.
  for (const auto &peer :
       engine_peer_store::readPeerFile(engine_peer_store::peerFilePath(core_.metadataDirectory, task.id))) {
    if (task.knownPeers.size() >= engine_peers_detail::kMaxKnownPeers) break;
    if (std::find(task.knownPeers.begin(), task.knownPeers.end(), peer) == task.knownPeers.end()) {
      task.knownPeers.push_back(peer);
    }
  }
}

void PeerDialer::storeKnownPeers(Task &task) {
  if (!task.knownPeersChanged) return;
  task.knownPeersChanged = false;
  const std::string path = engine_peer_store::peerFilePath(core_.metadataDirectory, task.id);
  if (!engine_peer_store::writePeerFile(path, task.knownPeers)) core_.log("could not keep the peers of " + task.id);
}

void PeerDialer::rememberConnectedPeers(Task &task) {
  auto &h = task.torrentHandle;
  if (!h.is_valid()) return;
  task.lastPeerRecordMs = core_.nowMs();
  std::vector<lt::peer_info> peers;
  h.get_peer_info(peers);
  for (const auto &p : peers) {
    // Only a connection we opened names the address the peer listens on; one that reached us can
    // reach us again.
    if (p.connection_type != lt::peer_info::standard_bittorrent) continue;
    if (!(p.flags & lt::peer_info::local_connection)) continue;
    if (p.flags & (lt::peer_info::connecting | lt::peer_info::handshake)) continue;
    rememberPeer(task, p.ip);
  }
  storeKnownPeers(task);
}

void PeerDialer::redialKnownPeers(Task &task) {
  auto &h = task.torrentHandle;
  if (!h.is_valid() || task.knownPeers.empty()) return;
  // The library dials a peer it let go only after its reconnect time, and naming the peer again does
  // not shorten that; a peer it has never seen is dialled at once. So while the torrent has no
  // connection at all (paused, just moved, or finished with its seeds let go) its peer list is
  // emptied and the known peers are named afresh. With live connections nothing is dropped: they
  // carry the task meanwhile.
  std::vector<lt::peer_info> live;
  h.get_peer_info(live);
  if (live.empty()) h.clear_peers();
  for (const auto &peer : task.knownPeers) h.connect_peer(peer);
}

void PeerDialer::resumeWithKnownPeers(Task &task) {
  redialKnownPeers(task);
  task.torrentHandle.resume();
}

void PeerDialer::redialWhileStarved(Task &task, const lt::torrent_status &st, int64_t now) {
  namespace d = engine_peers_detail;
  // The explicit redials (resume, move, new selection) can lose a race with a connection that is still
  // closing, and a first attempt that fails (a busy peer, a handshake that timed out) puts the peer off
  // for two reconnect times. A task that wants data and has not a single connection, not even one being
  // made, therefore dials the peers it knows again, with growing pauses.
  const bool wantsData =
      (st.state == lt::torrent_status::downloading_metadata || st.state == lt::torrent_status::downloading) &&
      !st.is_finished && !(st.flags & lt::torrent_flags::paused);
  const bool starved = wantsData && st.num_connections == 0 && !task.knownPeers.empty() && !task.pausedByUser &&
                       !task.movingStorage && !task.recheckAfterPriorities && task.status != task_status::kFailed;
  if (!starved) {
    task.starvedSinceMs = 0;
    return;
  }
  if (task.starvedSinceMs == 0) {
    task.starvedSinceMs = now;
    task.starvedRedialDelayMs = d::kFirstStarvedRedialMs;
    task.nextStarvedRedialMs = now + task.starvedRedialDelayMs;
    return;
  }
  if (now < task.nextStarvedRedialMs) return;
  core_.log("no connection for " + task.id + " since " + std::to_string(now - task.starvedSinceMs) +
            " ms; dialling its known peers again");
  redialKnownPeers(task);
  task.starvedRedialDelayMs = std::min(task.starvedRedialDelayMs * 2, d::kMaxStarvedRedialMs);
  task.nextStarvedRedialMs = now + task.starvedRedialDelayMs;
}

}  // namespace ovra
