#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <libtorrent/socket.hpp>

namespace ovra::engine_peer_store {

// The peers a torrent reached, kept in a small text file per torrent in the engine's metadata folder so
// that a later session can dial them again: the link a download is added with may no longer carry them.
// One "address:port" per line ("[address]:port" for IPv6).

// At most this many peers are kept and read per torrent.
constexpr std::size_t kMaxStoredPeers = 64;
// A peer file longer than this is not read at all.
constexpr std::size_t kMaxPeerFileBytes = 8 * 1024;

// The file is outside input: only lines that are a literal IPv4 or IPv6 address with a port from 1 to
// 65535 count (no host names), duplicates once, at most limit of them in file order.
std::vector<lt::tcp::endpoint> parsePeerList(const std::string &text, std::size_t limit = kMaxStoredPeers);
std::string formatPeerList(const std::vector<lt::tcp::endpoint> &peers);

// The file of a torrent inside folder; empty when the id is not a 40- or 64-digit hex info-hash, so no
// other name can ever reach the file system.
std::string peerFilePath(const std::string &folder, const std::string &taskId);

// Reads the file (missing, unreadable or oversized: nothing). Writes it whole through a temporary file;
// false when that failed.
std::vector<lt::tcp::endpoint> readPeerFile(const std::string &path);
bool writePeerFile(const std::string &path, const std::vector<lt::tcp::endpoint> &peers);

}  // namespace ovra::engine_peer_store
