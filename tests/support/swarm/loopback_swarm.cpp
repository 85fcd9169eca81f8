#include "support/swarm/loopback_swarm.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <random>
#include <stdexcept>

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/io_context.hpp>
#include <libtorrent/magnet_uri.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

namespace ovra::swarm {

namespace swarm_detail {
// Settings shared by seeder and leecher. Peer discovery and port mapping are off, so peers are
// found only through a magnet link or a direct dial, and with uTP off TCP is the one transport.
lt::settings_pack loopbackPack(bool highPerformance) {
  lt::settings_pack pack = highPerformance ? lt::high_performance_seed() : lt::settings_pack();
  // Port 0 lets the system pick a free port, so several sessions can run side by side.
  pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
  pack.set_bool(lt::settings_pack::enable_dht, false);
  pack.set_bool(lt::settings_pack::enable_lsd, false);
  pack.set_bool(lt::settings_pack::enable_upnp, false);
  pack.set_bool(lt::settings_pack::enable_natpmp, false);
  pack.set_bool(lt::settings_pack::enable_incoming_utp, false);
  pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
  pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
  pack.set_int(lt::settings_pack::alert_mask, lt::alert_category::error);
  // One peer per swarm: a refused first attempt must not cost the library's 60 s back-off.
  pack.set_int(lt::settings_pack::min_reconnect_time, 1);
  return pack;
}
}  // namespace swarm_detail

namespace swarm_detail {
// An FNV-1a hash of the path: equal paths give equal content on every run. The loop variable is
// unsigned so that bytes above 0x7f are not sign-extended.
uint32_t seedOf(const std::string &path) {
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return h;
}

// Each byte is computed from the seed and its absolute offset alone, so the way a file is cut into
// chunks does not change its content. With seed 0, offsets 0, 1 and 2 give the bytes 0, 187 and
// 119.
void fillChunk(std::string &out, uint32_t seed, int64_t from, int64_t count) {
  out.resize(static_cast<std::size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t x = static_cast<uint64_t>(from + i) * 2654435761u + seed;
    out[static_cast<std::size_t>(i)] = static_cast<char>((x >> 13) & 0xff);
  }
}
}  // namespace swarm_detail

// The path must begin with the torrent's name, as torrentPath returns it, or the seed differs from
// the one the seeder used. The whole content is held in memory, unlike in fileMatches.
std::string contentFor(const std::string &torrentRelativePath, int64_t size) {
  std::string out;
  swarm_detail::fillChunk(out, swarm_detail::seedOf(torrentRelativePath), 0, size);
  return out;
}

bool fileMatches(const std::filesystem::path &diskPath, const std::string &torrentRelativePath, int64_t size) {
  std::error_code ec;
  // A missing file sets ec and a wrong length fails here, before anything is read.
  if (std::filesystem::file_size(diskPath, ec) != static_cast<uintmax_t>(size) || ec) return false;
  std::ifstream in(diskPath, std::ios::binary);
  const uint32_t seed = swarm_detail::seedOf(torrentRelativePath);
  constexpr int64_t kChunk = 1 << 20;
  std::string expected;
  std::string actual(kChunk, '\0');
  for (int64_t at = 0; at < size; at += kChunk) {
    const int64_t n = std::min(kChunk, size - at);
    swarm_detail::fillChunk(expected, seed, at, n);
    in.read(actual.data(), n);
    // Only the first n bytes of actual are compared, because it stays 1 MiB long while expected
    // shrinks to n. For a file of 2.5 MiB the last round compares 0.5 MiB.
    if (in.gcount() != n || actual.compare(0, static_cast<std::size_t>(n), expected) != 0) return false;
  }
  return true;
}

// Forty random hex digits form a v1 info hash that no swarm can be expected to have, and the link
// names no peer, so its metadata has nowhere to come from.
std::string unservedMagnet() {
  std::random_device rd;
  std::string hex;
  static const char *digits = "0123456789abcdef";
  for (int i = 0; i < 40; ++i) hex.push_back(digits[rd() % 16]);
  return "magnet:?xt=urn:btih:" + hex + "&dn=nobody";
}

LoopbackSeeder::LoopbackSeeder(const std::filesystem::path &workDir, std::string name, std::vector<SwarmFile> files)
    : LoopbackSeeder(workDir, std::move(name), std::move(files), Options{}) {}

LoopbackSeeder::LoopbackSeeder(const std::filesystem::path &workDir, std::string name, std::vector<SwarmFile> files,
                               Options options)
    : name_(std::move(name)), files_(std::move(files)), dataRoot_(workDir / "seed") {
  namespace fs = std::filesystem;
  // Write the files in chunks so large benchmark torrents never sit in memory whole.
  for (auto &f : files_) {
    const fs::path p = dataRoot_ / name_ / f.path;
    fs::create_directories(p.parent_path());
    if (!f.source.empty()) {
      // A copied file keeps its own bytes, and its size on disk replaces the one passed in.
      // contentFor and fileMatches describe generated files only.
      fs::copy_file(f.source, p, fs::copy_options::overwrite_existing);
      f.size = static_cast<int64_t>(fs::file_size(p));
      continue;
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    const std::string rel = name_ + "/" + f.path;
    const uint32_t seed = swarm_detail::seedOf(rel);
    std::string chunk;
    for (int64_t at = 0; at < f.size; at += (1 << 20)) {
      const int64_t n = std::min<int64_t>(1 << 20, f.size - at);
      swarm_detail::fillChunk(chunk, seed, at, n);
      out.write(chunk.data(), n);
    }
    if (!out) throw std::runtime_error("cannot write swarm file " + p.string());
  }

  lt::file_storage storage;
  for (const auto &f : files_) storage.add_file(name_ + "/" + f.path, f.size);
  // Without v1Only libtorrent makes a hybrid torrent with v1 and v2 hashes, and it may add pad
  // files to align the others to pieces.
  lt::create_flags_t flags = options.v1Only ? lt::create_torrent::v1_only : lt::create_flags_t{};
  lt::create_torrent ct(storage, options.pieceSize, flags);
  // Hashes are read from the files on disk, so this must come after they are written and before
  // withheld pieces are spoiled below.
  lt::set_piece_hashes(ct, dataRoot_.string());
  std::vector<char> buffer;
  lt::bencode(std::back_inserter(buffer), ct.generate());
  info_ = std::make_shared<lt::torrent_info>(buffer, lt::from_span);

  lt::settings_pack pack = swarm_detail::loopbackPack(options.highPerformance);
  pack.set_bool(lt::settings_pack::enable_outgoing_tcp, options.dialsPeers);
  session_ = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
  port_ = session_->listen_port();
  if (port_ == 0) throw std::runtime_error("seeder cannot listen on 127.0.0.1");

  // Withheld pieces: their bytes are kept aside and spoiled on disk, so the start-up check finds them
  // missing; releaseWithheld() hands the kept bytes to the library.
  for (int p = 0; p < info_->num_pieces(); ++p) {
    const int64_t begin = int64_t(p) * info_->piece_length();
    // Only pieces lying wholly inside the range are withheld. With 16384-byte pieces and a range
    // from 10000 to 50000, pieces 1 and 2 qualify; piece 0 starts too early and piece 3 ends at
    // 65536.
    if (begin < options.withheldFrom || begin + info_->piece_size(lt::piece_index_t(p)) > options.withheldTo) continue;
    std::vector<char> bytes;
    for (const auto &slice :
         info_->files().map_block(lt::piece_index_t(p), 0, info_->piece_size(lt::piece_index_t(p)))) {
      // A piece can span several files, one slice each. Pad files exist only in the torrent's
      // layout, so their zero bytes are supplied without touching the disk.
      if (info_->files().pad_file_at(slice.file_index)) {
        bytes.insert(bytes.end(), static_cast<std::size_t>(slice.size), '\0');
        continue;
      }
      std::fstream io(dataRoot_ / info_->files().file_path(slice.file_index),
                      std::ios::binary | std::ios::in | std::ios::out);
      std::string chunk(static_cast<std::size_t>(slice.size), '\0');
      io.seekg(slice.offset);
      io.read(chunk.data(), slice.size);
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      // Inverting every byte makes the piece fail its hash while the file keeps its length.
      for (char &c : chunk) c = static_cast<char>(~c);
      io.seekp(slice.offset);
      io.write(chunk.data(), slice.size);
      if (!io) throw std::runtime_error("cannot withhold a piece of the swarm's files");
    }
    withheldPieces_.push_back(p);
    withheldBytes_.push_back(std::move(bytes));
  }

  lt::add_torrent_params atp;
  atp.ti = std::make_shared<lt::torrent_info>(*info_);
  atp.save_path = dataRoot_.string();
  // A seeder that lacks pieces checks its files instead.
  if (withheldPieces_.empty()) atp.flags |= lt::torrent_flags::seed_mode;
  // Clearing both flags starts the torrent at once and keeps the session from queueing it.
  atp.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  lt::torrent_handle h = session_->add_torrent(std::move(atp));
  handle_ = h;
  // Per-torrent, because loopback peers are exempt from the session's rate limits.
  if (options.uploadRateLimit > 0) h.set_upload_limit(options.uploadRateLimit);
  // Until its start-up check is done the torrent turns peers away, and each refusal counts against
  // the peer's few attempts: serve nothing before it really seeds. Generous, for loaded machines.
  const int serving = info_->num_pieces() - int(withheldPieces_.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const lt::torrent_status st = h.status({});
    // With pieces withheld the torrent stays in the downloading state, so readiness is judged by
    // the piece count: with 10 pieces and 2 withheld it is ready at 8.
    if (withheldPieces_.empty() ? st.state == lt::torrent_status::seeding
                                : st.state == lt::torrent_status::downloading && st.num_pieces == serving) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("seeder never started seeding");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Gives the kept bytes to the library, which checks and writes them in the background, so peers
// may get the pieces a little after this returns. The buffers are moved out and cleared, which
// makes a second call do nothing.
void LoopbackSeeder::releaseWithheld() {
  if (withheldBytes_.empty()) return;
  for (std::size_t i = 0; i < withheldPieces_.size(); ++i) {
    handle_.add_piece(lt::piece_index_t(withheldPieces_[i]), std::move(withheldBytes_[i]));
  }
  withheldBytes_.clear();
}

LoopbackSeeder::~LoopbackSeeder() = default;

// The v1 hash as 40 lowercase hex digits, high half of each byte first: 0x3f becomes "3f".
std::string LoopbackSeeder::infoHash() const {
  const auto h = info_->info_hashes().v1;
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (auto byte : h) {
    const auto b = static_cast<unsigned char>(byte);
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xf]);
  }
  return out;
}

std::string LoopbackSeeder::magnet() const {
  // With discovery off, the x.pe entry is how a leecher learns where the seeder listens.
  return lt::make_magnet_uri(*info_) + "&x.pe=127.0.0.1:" + std::to_string(port_);
}

std::string LoopbackSeeder::magnetWithPeer(int port) const {
  return lt::make_magnet_uri(*info_) + "&x.pe=127.0.0.1:" + std::to_string(port);
}

// fileNumber counts the files as they were given to the constructor, without pad files; a number
// past the end throws std::out_of_range.
std::string LoopbackSeeder::torrentPath(std::size_t fileNumber) const {
  return name_ + "/" + files_.at(fileNumber).path;
}

void LoopbackSeeder::setUploadRateLimit(int bytesPerSecond) {
  // For libtorrent 0 means no limit, so zero and negative values both lift it.
  handle_.set_upload_limit(bytesPerSecond > 0 ? bytesPerSecond : 0);
}

// Returns the library's index, which counts pad files and so can be higher than the file's place
// in the constructor's list. It is -1 when no path matches exactly.
int LoopbackSeeder::fileIndexOf(const std::string &relativePath) const {
  const auto &storage = info_->files();
  for (lt::file_index_t i : storage.file_range()) {
    if (storage.file_path(i) == name_ + "/" + relativePath) return static_cast<int>(i);
  }
  return -1;
}

int64_t LoopbackSeeder::uploadedPayload() const { return handle_.status({}).total_payload_upload; }

// Counts the requests queued by each peer, plus one for a peer whose send buffer still holds data:
// 3 queued and a filled buffer give 4. Zero means nothing is waiting to be sent.
int LoopbackSeeder::pendingRequests() const {
  std::vector<lt::peer_info> peers;
  handle_.get_peer_info(peers);
  int pending = 0;
  for (const auto &peer : peers) pending += peer.upload_queue_length + (peer.used_send_buffer > 0 ? 1 : 0);
  return pending;
}

int LoopbackSeeder::libraryFileCount() const { return info_->files().num_files(); }

// Adds up the given files only, leaving out pad files.
int64_t LoopbackSeeder::totalSize() const {
  int64_t total = 0;
  for (const auto &f : files_) total += f.size;
  return total;
}

}  // namespace ovra::swarm

namespace ovra::swarm {

LoopbackLeecher::LoopbackLeecher(bool highPerformance) {
  lt::settings_pack pack = swarm_detail::loopbackPack(highPerformance);
  // Kept for the report of a failed download: errors, connections and peer events.
  pack.set_int(lt::settings_pack::alert_mask,
               lt::alert_category::error | lt::alert_category::connect | lt::alert_category::peer);
  session_ = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
}

LoopbackLeecher::~LoopbackLeecher() = default;

// Returns true once everything is downloaded, and false for an unreadable magnet, a torrent the
// session rejects or a time-out. The caller must set *metadataSeconds to zero or less beforehand,
// because a positive value counts as already recorded and is left alone.
bool LoopbackLeecher::download(const std::string &magnet, const std::filesystem::path &folder, int timeoutMs,
                               double *metadataSeconds) {
  const auto start = std::chrono::steady_clock::now();
  lt::error_code ec;
  lt::add_torrent_params atp = lt::parse_magnet_uri(magnet, ec);
  if (ec) return false;
  atp.save_path = folder.string();
  atp.flags &= ~(lt::torrent_flags::paused | lt::torrent_flags::auto_managed);
  // Copied now because atp is moved into the session next, and redialling needs the addresses.
  const std::vector<lt::tcp::endpoint> named = atp.peers;
  lt::torrent_handle h = session_->add_torrent(std::move(atp), ec);
  if (ec) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The library's own first dial gets a second before this loop steps in.
  auto nextDial = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int hashRechecks = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto st = h.status({});
    // libtorrent 2.0.8 now and then stops a hybrid torrent fetched by magnet with "v1 and v2 hashes
    // do not describe the same data" although the data is sound; a recheck lets it go on. A few
    // at most: a torrent that keeps disagreeing is a real fault the test must see.
    if (st.errc == lt::errors::torrent_inconsistent_hashes && hashRechecks < 3) {
      ++hashRechecks;
      std::fprintf(stderr, "[leecher] v1 and v2 hashes disagree, rechecking (%d)\n", hashRechecks);
      h.clear_error();
      h.force_recheck();
      h.resume();
      continue;
    }
    // The magnet's peer is the only source. The library gives up on a peer after a few failed
    // attempts (a busy machine can make them fail); dial it again while nobody is connected.
    if (st.num_peers == 0 && std::chrono::steady_clock::now() >= nextDial) {
      for (const auto &ep : named) h.connect_peer(ep);
      nextDial = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    if (metadataSeconds && st.has_metadata && *metadataSeconds <= 0) {
      *metadataSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Until the metadata is there the torrent's size is unknown, so the state alone is not taken
    // as completion.
    if (st.has_metadata && (st.state == lt::torrent_status::seeding || st.state == lt::torrent_status::finished))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Say why, for the failing test's output: the torrent's state and what the library reported.
  const auto st = h.status({});
  std::fprintf(stderr,
               "[leecher] gave up: state %d, metadata %d, peers %d, connect candidates %d, done %lld, error %s\n",
               static_cast<int>(st.state), st.has_metadata ? 1 : 0, st.num_peers, st.connect_candidates,
               static_cast<long long>(st.total_done), st.errc.message().c_str());
  std::vector<lt::alert *> alerts;
  // The alerts still belong to the session and stay valid until the next pop, so they are printed
  // right away.
  session_->pop_alerts(&alerts);
  for (lt::alert *a : alerts) std::fprintf(stderr, "[leecher] %s\n", a->message().c_str());
  return false;
}

// Binds to port 0 so the system picks a free port, then closes the socket on return. The number is
// not reserved afterwards, and nothing listens there until the caller starts something.
int freshLoopbackPort() {
  lt::io_context ios;
  boost::asio::ip::tcp::acceptor acceptor(ios);
  const boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(ep.protocol());
  acceptor.bind(ep);
  return acceptor.local_endpoint().port();
}

}  // namespace ovra::swarm
