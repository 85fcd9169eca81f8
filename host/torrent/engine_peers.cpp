#include <algorithm>
#include <vector>

#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>

#include "host/torrent/download_engine.h"
#include "host/torrent/task.h"

namespace ovra {

namespace engine_peers_detail {
// Enough for every seed of a small swarm; a large swarm finds its peers through trackers and the DHT.
constexpr std::size_t kMaxKnownPeers = 64;
}  // namespace engine_peers_detail

void DownloadEngine::rememberPeer(Task& task, const lt::tcp::endpoint& peer)
{
    auto& peers = task.knownPeers;
    if (std::find(peers.begin(), peers.end(), peer) != peers.end()) return;
    if (peers.size() >= engine_peers_detail::kMaxKnownPeers) peers.erase(peers.begin());
    peers.push_back(peer);
}

void DownloadEngine::rememberConnectedPeers(Task& task)
{
    auto& h = task.torrentHandle;
    if (!h.is_valid()) return;
    task.lastPeerRecordMs = nowMs();
    std::vector<lt::peer_info> peers;
    h.get_peer_info(peers);
    for (const auto& p : peers) {
        // Only a connection we opened names the address the peer listens on; one that reached us can
        // reach us again.
        if (p.connection_type != lt::peer_info::standard_bittorrent) continue;
        if (!(p.flags & lt::peer_info::local_connection)) continue;
        if (p.flags & (lt::peer_info::connecting | lt::peer_info::handshake)) continue;
        rememberPeer(task, p.ip);
    }
}

void DownloadEngine::redialKnownPeers(Task& task)
{
    auto& h = task.torrentHandle;
    if (!h.is_valid() || task.knownPeers.empty()) return;
    // The library dials a peer it let go only after its reconnect time, and naming the peer again does
    // not shorten that; a peer it has never seen is dialled at once. So while the torrent has no
    // connection at all (paused, just moved, or finished with its seeds let go) its peer list is
    // emptied and the known peers are named afresh. With live connections nothing is dropped: they
    // carry the task meanwhile.
    std::vector<lt::peer_info> live;
    h.get_peer_info(live);
    if (live.empty()) h.clear_peers();
    for (const auto& peer : task.knownPeers) h.connect_peer(peer);
}

void DownloadEngine::resumeWithKnownPeers(Task& task)
{
    redialKnownPeers(task);
    task.torrentHandle.resume();
}

}  // namespace ovra
