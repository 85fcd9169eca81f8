/*
 * Turns a list of peers into text and back, and keeps that text on disk. Reading goes from
 * readPeerFile to parsePeerList, which hands each trimmed line to parsePeer and skips the ones it
 * refuses. Writing goes through formatPeerList, whose spelling parsePeer accepts again, so the two
 * must change together. An empty path from peerFilePath may be passed straight on: reading then
 * yields no peers and writing returns false.
 */
#include "host/torrent/engine_peer_store.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <boost/asio/ip/address.hpp>

#include "host/torrent/engine_paths.h"

namespace ovra::engine_peer_store {

namespace {

// Also takes off the carriage return of a CRLF line, since getline splits at the line feed alone.
// The casts matter because isspace is undefined for negative char values.
std::string trimmed(const std::string &line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(begin, end - begin);
}

// Fills out only when the whole text is accepted; on false it is left untouched.
bool parsePeer(const std::string &text, lt::tcp::endpoint &out) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // For "[::1]:6881" close is 4, so the host is the 3 characters from 1 and the port starts at
    // 6.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // A second colon means an IPv6 address without brackets, where the start of the port would be
    // ambiguous.
    if (colon == std::string::npos || text.find(':') != colon) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops quietly at the first non-digit, so "80x" is caught only by comparing end with
  // the end of the text.
  if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return false;
  boost::system::error_code addressError;
  const auto address = boost::asio::ip::make_address(host, addressError);
  if (addressError || address.is_unspecified()) return false;
  // A bracketed text holds an IPv6 address and a bare one an IPv4 address: no other spelling is ours.
  if (address.is_v6() != (text.front() == '[')) return false;
  out = lt::tcp::endpoint(address, static_cast<unsigned short>(value));
  return true;
}

bool isHexId(const std::string &id) {
  // Upper-case digits are refused too, so one id cannot lead to two file names.
  if (id.size() != 40 && id.size() != 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::vector<lt::tcp::endpoint> parsePeerList(const std::string &text, std::size_t limit) {
  std::vector<lt::tcp::endpoint> peers;
  std::istringstream lines(text);
  std::string line;
  // limit counts accepted peers, not lines: refused lines and duplicates use up no place.
  while (peers.size() < limit && std::getline(lines, line)) {
    lt::tcp::endpoint peer;
    if (!parsePeer(trimmed(line), peer)) continue;
    if (std::find(peers.begin(), peers.end(), peer) == peers.end()) peers.push_back(peer);
  }
  return peers;
}

std::string formatPeerList(const std::vector<lt::tcp::endpoint> &peers) {
  std::string text;
  for (const auto &peer : peers) {
    const auto address = peer.address();
    text += address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    text += ":" + std::to_string(peer.port()) + "\n";
  }
  return text;
}

std::string peerFilePath(const std::string &folder, const std::string &taskId) {
  if (folder.empty() || !isHexId(taskId)) return {};
  return engine_paths::toUtf8(engine_paths::toFsPath(folder) / "peers" / (taskId + ".txt"));
}

std::vector<lt::tcp::endpoint> readPeerFile(const std::string &path) {
  if (path.empty()) return {};
  std::error_code ec;
  const auto fsPath = engine_paths::toFsPath(path);
  if (!std::filesystem::is_regular_file(fsPath, ec)) return {};
  const auto size = std::filesystem::file_size(fsPath, ec);
  // The size is checked before the content is loaded, so an oversized file never reaches memory.
  if (ec || size > kMaxPeerFileBytes) return {};
  std::ifstream in(fsPath, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parsePeerList(text.str());
}

bool writePeerFile(const std::string &path, const std::vector<lt::tcp::endpoint> &peers) {
  if (path.empty()) return false;
  namespace fs = std::filesystem;
  const auto target = engine_paths::toFsPath(path);
  std::error_code ec;
  // An error here is not examined, because a missing folder shows up as a failed open below.
  fs::create_directories(target.parent_path(), ec);
  auto temporary = target;
  // The temporary file sits beside the target, so the rename stays within one file system and the
  // old list survives an interrupted write.
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    // 64 lines of at most 48 bytes (a full IPv6 address without a zone) make 3072 bytes, well
    // below the 8192 readPeerFile accepts.
    const auto kept = std::vector<lt::tcp::endpoint>(
        peers.begin(), peers.begin() + static_cast<std::ptrdiff_t>(std::min(peers.size(), kMaxStoredPeers)));
    out << formatPeerList(kept);
    if (!out.flush()) return false;
  }
  // The stream must be closed by now, hence the block above: Windows does not normally rename a
  // file that is still open for writing.
  fs::rename(temporary, target, ec);
  if (!ec) return true;
  fs::remove(temporary, ec);
  return false;
}

}  // namespace ovra::engine_peer_store
