#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

namespace ovra::swarm {

struct SwarmFile {
  std::string path;  // relative to the torrent's own folder
  int64_t size = 0;
  // When set, the file is a copy of this one (real media) and size is taken from it; otherwise it holds
  // contentFor(...) of `size` bytes.
  std::filesystem::path source = {};
};

// The bytes every fixture file holds: a pattern derived from its path, so a downloaded copy can be
// checked without keeping the original around.
std::string contentFor(const std::string &torrentRelativePath, int64_t size);

// True when the file at diskPath holds exactly contentFor(torrentRelativePath, size).
bool fileMatches(const std::filesystem::path &diskPath, const std::string &torrentRelativePath, int64_t size);

// A magnet link for a random info-hash that no peer serves.
std::string unservedMagnet();

// One seeding session on 127.0.0.1 (TCP only, a fresh port, no DHT/LSD/UPnP/NAT-PMP, no trackers)
// serving a multi-file torrent built in workDir. Destroying it closes the session.
class LoopbackSeeder {
 public:
  struct Options {
    int pieceSize = 16 * 1024;
    bool v1Only = false;
    bool highPerformance = false;  // the library's high-performance seed preset (benchmarks)
    int uploadRateLimit = 0;       // bytes per second, 0 = unlimited; slows a swarm down for tests
    // False: the seeder never dials a peer, it only answers (a peer that cannot be reached from outside,
    // or one that waits out the library's reconnect time): a client must come back to it by itself.
    bool dialsPeers = true;
    // Torrent bytes [withheldFrom, withheldTo): the pieces wholly inside are missing from the seeder until
    // releaseWithheld(), so a client cannot have them however fast it downloads the rest.
    int64_t withheldFrom = 0;
    int64_t withheldTo = 0;
  };

  LoopbackSeeder(const std::filesystem::path &workDir, std::string name, std::vector<SwarmFile> files);
  LoopbackSeeder(const std::filesystem::path &workDir, std::string name, std::vector<SwarmFile> files, Options options);
  ~LoopbackSeeder();
  LoopbackSeeder(const LoopbackSeeder &) = delete;
  LoopbackSeeder &operator=(const LoopbackSeeder &) = delete;

  const std::string &name() const { return name_; }
  int port() const { return port_; }
  // The torrent's info-hash as the engine names tasks (lower-case hex of the v1 hash).
  std::string infoHash() const;
  // A magnet with the torrent's hashes, its name and x.pe=127.0.0.1:port; no trackers.
  std::string magnet() const;
  // A magnet for the same torrent naming another peer (e.g. an engine that now shares it).
  std::string magnetWithPeer(int port) const;
  // The folder that holds the torrent's folder (what a client's save path would be).
  const std::filesystem::path &dataRoot() const { return dataRoot_; }
  const std::vector<SwarmFile> &files() const { return files_; }
  std::shared_ptr<const lt::torrent_info> torrentInfo() const { return info_; }
  // The path inside the torrent (torrent folder first) of files()[fileNumber].
  std::string torrentPath(std::size_t fileNumber) const;
  int64_t totalSize() const;
  // Payload bytes sent since the seeder started (piece data only, not metadata): a benchmark reads the
  // moment a client's first payload byte left from it.
  int64_t uploadedPayload() const;
  // Block requests of connected peers the seeder has not answered yet, counting one for data still waiting
  // in a send buffer: what a client asked for before it stopped asking is delivered once this is 0.
  int pendingRequests() const;
  // Changes the seeder's upload rate while it runs (bytes per second, 0 = unlimited): a test holds a
  // download back while it looks at it midway, then lets it finish.
  void setUploadRateLimit(int bytesPerSecond);
  // Gives the seeder the withheld pieces (as if it had just downloaded them); it then serves them.
  void releaseWithheld();
  // The library's index of a file (pad files count), or -1.
  int fileIndexOf(const std::string &relativePath) const;
  // Files as the library counts them, pad files included.
  int libraryFileCount() const;

 private:
  std::string name_;
  std::vector<SwarmFile> files_;
  std::filesystem::path dataRoot_;
  std::shared_ptr<const lt::torrent_info> info_;
  std::unique_ptr<lt::session> session_;
  lt::torrent_handle handle_;
  int port_ = 0;
  std::vector<int> withheldPieces_;
  std::vector<std::vector<char>> withheldBytes_;
};

// A bare downloading session on 127.0.0.1 (same loopback settings as the seeder).
class LoopbackLeecher {
 public:
  explicit LoopbackLeecher(bool highPerformance = false);
  ~LoopbackLeecher();
  LoopbackLeecher(const LoopbackLeecher &) = delete;
  LoopbackLeecher &operator=(const LoopbackLeecher &) = delete;

  // Adds the magnet into folder and waits (real time, bounded) until every file is complete.
  // metadataSeconds, when given, receives the time from the add until the metadata was known.
  bool download(const std::string &magnet, const std::filesystem::path &folder, int timeoutMs,
                double *metadataSeconds = nullptr);

 private:
  std::unique_ptr<lt::session> session_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for a session whose port a test must know).
int freshLoopbackPort();

}  // namespace ovra::swarm
