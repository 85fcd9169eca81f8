#include "host/torrent/local_stream_server.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <libtorrent/hasher.hpp>

#include "host/torrent/engine_paths.h"

namespace ovra {

namespace local_stream_detail {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr int64_t kChunkBytes = 256 * 1024;
constexpr const char *kPathPrefix = "/stream/";
// The library reports a piece verified once its hash passed, and it may hash the last blocks from memory
// before they reach the file. A piece that lies wholly in the file is checked against its hash on disk
// before its first byte is served; a piece shared with a neighbouring file (or a torrent without
// version-1 hashes) is served once it has been verified for this long.
constexpr int64_t kSettleMs = 150;
constexpr int kRetryPauseMs = 10;
constexpr int kMaxRetries = 500;  // five seconds of a piece that will not read back as verified
// Without news a waiting read asks for its piece again this often (a new window may have dropped it).
constexpr int64_t kWantAgainMs = 500;

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// 256 random bits as hex; the token is the only thing that opens a stream.
std::string randomToken() {
  std::random_device rd;
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    uint32_t v = rd();
    for (int k = 0; k < 8; ++k) {
      out.push_back(digits[v & 0xf]);
      v >>= 4;
    }
  }
  return out;
}

enum class RangeKind { whole, part, unsatisfiable };

std::string_view toStd(boost::beast::string_view v) { return std::string_view(v.data(), v.size()); }

bool parseNumber(std::string_view text, int64_t &out) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}

// One "bytes=" range. Anything this server does not take (several ranges, other units, a malformed value)
// is answered with the whole file, which the standard allows.
RangeKind parseRange(std::string_view value, int64_t size, int64_t &first, int64_t &last) {
  constexpr std::string_view unit = "bytes=";
  if (value.substr(0, unit.size()) != unit) return RangeKind::whole;
  value.remove_prefix(unit.size());
  if (value.find(',') != std::string_view::npos) return RangeKind::whole;
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return RangeKind::whole;
  const std::string_view a = value.substr(0, dash);
  const std::string_view b = value.substr(dash + 1);
  if (a.empty()) {
    int64_t suffix = 0;
    if (!parseNumber(b, suffix)) return RangeKind::whole;
    if (suffix == 0 || size == 0) return RangeKind::unsatisfiable;
    first = std::max<int64_t>(0, size - suffix);
    last = size - 1;
    return RangeKind::part;
  }
  if (!parseNumber(a, first)) return RangeKind::whole;
  if (b.empty()) {
    last = size - 1;
  } else if (!parseNumber(b, last)) {
    return RangeKind::whole;
  }
  if (first >= size) return RangeKind::unsatisfiable;
  if (last < first) return RangeKind::whole;
  last = std::min(last, size - 1);
  return RangeKind::part;
}

// One open stream: the file and what the engine reported of its pieces.
struct StreamState {
  LocalStreamFile file;
  std::mutex mutex;
  std::vector<uint8_t> have;
  std::vector<int64_t> haveSinceMs;
  std::vector<uint8_t> settled;  // read back from disk as verified
  bool closed = false;
  std::vector<std::function<void()>> waiters;

  int32_t pieceOf(int64_t fileByte) const {
    return static_cast<int32_t>((file.offsetInTorrent + fileByte) / file.pieceLength);
  }
  // The bytes of the piece that belong to the file, in file offsets: [begin, end).
  std::pair<int64_t, int64_t> pieceSpan(int32_t piece) const {
    const int64_t start = int64_t(piece) * file.pieceLength - file.offsetInTorrent;
    const int64_t stop = start + file.pieceLength;
    return {std::max<int64_t>(start, 0), std::min(stop, file.size)};
  }
  bool pieceInsideFile(int32_t piece) const {
    const int64_t start = int64_t(piece) * file.pieceLength;
    const int64_t stop = std::min(start + file.pieceLength, file.torrentSize);
    return start >= file.offsetInTorrent && stop <= file.offsetInTorrent + file.size;
  }
};

bool readAt(const std::string &path, int64_t offset, int64_t count, std::string &out) {
  if (path.empty()) return false;
  std::ifstream in(engine_paths::toFsPath(path), std::ios::binary);
  if (!in) return false;
  in.seekg(offset);
  out.resize(static_cast<std::size_t>(count));
  in.read(out.data(), count);
  return in.gcount() == count;
}

}  // namespace local_stream_detail

struct LocalStreamServer::Impl {
  // Declared first so that it is destroyed last: connections and the acceptor live on it.
  local_stream_detail::net::io_context ioc{1};
  local_stream_detail::tcp::acceptor acceptor{ioc};
  std::optional<local_stream_detail::net::executor_work_guard<local_stream_detail::net::io_context::executor_type>>
      work;
  std::thread thread;
  int port = 0;
  std::string expectedHost;
  WantPiece wantPiece;
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<local_stream_detail::StreamState>> streams;  // by token

  void accept();
  std::shared_ptr<local_stream_detail::StreamState> find(const std::string &token) const {
    std::lock_guard lock(mutex);
    auto it = streams.find(token);
    return it == streams.end() ? nullptr : it->second;
  }
  // Ends the streams (under the map's lock) and wakes their waiting reads.
  static void endStream(local_stream_detail::StreamState &state) {
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard lock(state.mutex);
      state.closed = true;
      wake.swap(state.waiters);
    }
    for (auto &w : wake) w();
  }
};

namespace local_stream_detail {

// One client connection: requests one after the other, each answered from the stream its token names.
class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
 public:
  StreamConnection(tcp::socket socket, LocalStreamServer::Impl &server)
      : socket_(std::move(socket)), server_(server), timer_(server.ioc) {}

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(0);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onRequest(ec); });
  }

  // Called with the stream's lock released when a piece of the task arrived or the stream ended.
  void resume() {
    if (waiting_) {
      waiting_ = false;
      sendBody();
    }
  }

 private:
  void onRequest(ErrorCode ec) {
    if (ec) return closeSocket();
    const auto &req = parser_->get();
    keepAlive_ = req.keep_alive();
    version_ = req.version();
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return refuse(http::status::method_not_allowed);
    }
    // Only the address we handed out: a page that rebinds a host name to 127.0.0.1 is turned away.
    if (toStd(req[http::field::host]) != server_.expectedHost) return refuse(http::status::forbidden);
    const std::string_view target = toStd(req.target());
    const std::string_view prefix = kPathPrefix;
    if (target.substr(0, prefix.size()) != prefix) return refuse(http::status::not_found);
    stream_ = server_.find(std::string(target.substr(prefix.size())));
    if (!stream_) return refuse(http::status::not_found);
    {
      std::lock_guard lock(stream_->mutex);
      if (stream_->closed) return refuse(http::status::not_found);
    }

    const int64_t size = stream_->file.size;
    int64_t first = 0;
    int64_t last = size - 1;
    const auto kind = parseRange(toStd(req[http::field::range]), size, first, last);
    if (kind == RangeKind::unsatisfiable) {
      http::response<http::empty_body> res{http::status::range_not_satisfiable, version_};
      res.set(http::field::content_range, "bytes */" + std::to_string(size));
      return writeHeader(res, false, false);
    }
    if (kind == RangeKind::whole) {
      first = 0;
      last = size - 1;
    }
    const http::status status = kind == RangeKind::part ? http::status::partial_content : http::status::ok;
    http::response<http::empty_body> res{status, version_};
    res.set(http::field::content_type, "application/octet-stream");
    if (kind == RangeKind::part) {
      res.set(http::field::content_range,
              "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
    }
    pos_ = first;
    last_ = last;
    retries_ = 0;
    writeHeader(res, req.method() == http::verb::get, keepAlive_, last - first + 1);
  }

  void refuse(http::status status) {
    http::response<http::empty_body> res{status, version_};
    writeHeader(res, false, false);
  }

  void writeHeader(http::response<http::empty_body> &res, bool withBody, bool keepAlive, int64_t length = 0) {
    res.set(http::field::server, "ovra");
    res.set(http::field::accept_ranges, "bytes");
    res.content_length(static_cast<uint64_t>(length));
    res.keep_alive(keepAlive);
    keepAlive_ = keepAlive;
    std::ostringstream os;
    os << res.base();
    head_ = os.str();
    net::async_write(socket_, net::buffer(head_), [self = shared_from_this(), withBody](ErrorCode ec, std::size_t) {
      if (ec) return self->closeSocket();
      if (withBody) return self->sendBody();
      self->finish();
    });
  }

  void finish() {
    stream_.reset();
    if (keepAlive_) return readRequest();
    closeSocket();
  }

  void closeSocket() {
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
  }

  // A player that seeks drops the connection it was waiting on; notice it now rather than when the
  // piece it waited for arrives.
  void watchPeer() {
    if (watching_) return;
    watching_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](ErrorCode ec) {
      self->watching_ = false;
      if (ec) return;
      ErrorCode ignored;
      if (self->socket_.available(ignored) == 0) self->closeSocket();
    });
  }

  void retryLater(int ms) {
    if (++retries_ > kMaxRetries) return closeSocket();
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
      if (!ec) self->sendBody();
    });
  }

  void sendBody() {
    if (pos_ > last_) return finish();
    StreamState &s = *stream_;
    std::unique_lock lock(s.mutex);
    if (s.closed) {
      lock.unlock();
      return closeSocket();
    }
    const int32_t piece = s.pieceOf(pos_);
    if (piece < 0 || static_cast<std::size_t>(piece) >= s.have.size()) {
      lock.unlock();
      return closeSocket();
    }
    if (!s.have[static_cast<std::size_t>(piece)]) {
      // Wait for the engine's word; ask it for the piece (again, now and then, or for a new piece).
      auto executor = socket_.get_executor();
      s.waiters.push_back([executor, self = shared_from_this()] { net::post(executor, [self] { self->resume(); }); });
      waiting_ = true;
      const std::string taskId = s.file.taskId;
      const int32_t fileIndex = s.file.fileIndex;
      lock.unlock();
      watchPeer();
      const int64_t now = steadyMs();
      if (piece != wantedPiece_ || now - wantedAtMs_ >= kWantAgainMs) {
        wantedPiece_ = piece;
        wantedAtMs_ = now;
        if (server_.wantPiece) server_.wantPiece(taskId, fileIndex, piece, true);
      }
      return;
    }
    // Reading into a new piece: the next one is asked for now unless it is there, so that it comes
    // before the read reaches it rather than after.
    if (piece != readingPiece_) {
      readingPiece_ = piece;
      const auto next = static_cast<std::size_t>(piece) + 1;
      if (s.pieceSpan(piece).second < s.file.size && next < s.have.size() && !s.have[next] && server_.wantPiece) {
        const std::string taskId = s.file.taskId;
        const int32_t fileIndex = s.file.fileIndex;
        lock.unlock();
        server_.wantPiece(taskId, fileIndex, piece + 1, false);
        lock.lock();
      }
    }
    const std::string path = engine_paths::containedJoin(s.file.folder, s.file.relativePath);
    const auto [spanBegin, spanEnd] = s.pieceSpan(piece);
    if (!s.settled[static_cast<std::size_t>(piece)]) {
      const bool hashable = s.pieceInsideFile(piece) && static_cast<std::size_t>(piece) < s.file.pieceHashes.size();
      const std::string expected = hashable ? s.file.pieceHashes[static_cast<std::size_t>(piece)] : std::string();
      const int64_t since = s.haveSinceMs[static_cast<std::size_t>(piece)];
      lock.unlock();
      if (hashable) {
        std::string bytes;
        if (!readAt(path, spanBegin, spanEnd - spanBegin, bytes)) return retryLater(kRetryPauseMs);
        lt::hasher h(bytes.data(), static_cast<int>(bytes.size()));
        const auto digest = h.final();
        if (std::string(digest.data(), digest.size()) != expected) return retryLater(kRetryPauseMs);
      } else {
        const int64_t age = steadyMs() - since;
        if (age < kSettleMs) return retryLater(static_cast<int>(kSettleMs - age));
      }
      lock.lock();
      s.settled[static_cast<std::size_t>(piece)] = 1;
    }
    lock.unlock();
    const int64_t end = std::min({last_ + 1, spanEnd, pos_ + kChunkBytes});
    if (!readAt(path, pos_, end - pos_, chunk_)) return retryLater(kRetryPauseMs);
    retries_ = 0;
    net::async_write(socket_, net::buffer(chunk_), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (ec) return self->closeSocket();
      self->pos_ += static_cast<int64_t>(n);
      self->sendBody();
    });
  }

  tcp::socket socket_;
  LocalStreamServer::Impl &server_;
  net::steady_timer timer_;
  boost::beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::shared_ptr<StreamState> stream_;
  std::string head_;
  std::string chunk_;
  unsigned version_ = 11;
  bool keepAlive_ = false;
  bool waiting_ = false;
  bool watching_ = false;
  int64_t pos_ = 0;
  int64_t last_ = -1;
  int retries_ = 0;
  int32_t wantedPiece_ = -1;
  int32_t readingPiece_ = -1;
  int64_t wantedAtMs_ = 0;
};

}  // namespace local_stream_detail

void LocalStreamServer::Impl::accept() {
  acceptor.async_accept([this](local_stream_detail::ErrorCode ec, local_stream_detail::tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!ec) {
      local_stream_detail::ErrorCode ignored;
      socket.set_option(local_stream_detail::tcp::no_delay(true), ignored);
      std::make_shared<local_stream_detail::StreamConnection>(std::move(socket), *this)->readRequest();
    }
    accept();
  });
}

LocalStreamServer::LocalStreamServer(WantPiece wantPiece) : impl_(std::make_unique<Impl>()) {
  impl_->wantPiece = std::move(wantPiece);
}

LocalStreamServer::~LocalStreamServer() {
  std::map<std::string, std::shared_ptr<local_stream_detail::StreamState>> streams;
  {
    std::lock_guard lock(impl_->mutex);
    streams.swap(impl_->streams);
  }
  // Waiting reads are not woken: the context stops below and takes their connections with it. Their
  // wake-ups hold the connections; they are let go only once the context's thread has ended.
  std::vector<std::function<void()>> held;
  for (auto &[token, state] : streams) {
    std::lock_guard lock(state->mutex);
    state->closed = true;
    for (auto &w : state->waiters) held.push_back(std::move(w));
    state->waiters.clear();
  }
  impl_->work.reset();
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  held.clear();
}

bool LocalStreamServer::start(std::string &error) {
  namespace d = local_stream_detail;
  try {
    const d::tcp::endpoint endpoint(d::net::ip::make_address_v4("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen(d::net::socket_base::max_listen_connections);
    impl_->port = impl_->acceptor.local_endpoint().port();
  } catch (const std::exception &e) {
    error = e.what();
    return false;
  }
  impl_->expectedHost = "127.0.0.1:" + std::to_string(impl_->port);
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->accept();
  Impl *impl = impl_.get();
  impl_->thread = std::thread([impl] {
    // A handler that throws must not end the process; the context goes on with the others.
    for (;;) {
      try {
        impl->ioc.run();
        return;
      } catch (const std::exception &) {
      }
    }
  });
  return true;
}

int LocalStreamServer::port() const { return impl_->port; }

std::string LocalStreamServer::open(LocalStreamFile file) {
  auto state = std::make_shared<local_stream_detail::StreamState>();
  const std::size_t pieces = file.have.size();
  state->have.resize(pieces);
  state->haveSinceMs.assign(pieces, 0);
  state->settled.assign(pieces, 0);
  for (std::size_t i = 0; i < pieces; ++i) state->have[i] = file.have[i] ? 1 : 0;
  if (file.pieceLength < 1) file.pieceLength = 1;
  state->file = std::move(file);
  std::string token = local_stream_detail::randomToken();
  std::lock_guard lock(impl_->mutex);
  impl_->streams[token] = std::move(state);
  return token;
}

void LocalStreamServer::close(const std::string &token) {
  std::shared_ptr<local_stream_detail::StreamState> state;
  {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->streams.find(token);
    if (it == impl_->streams.end()) return;
    state = it->second;
    impl_->streams.erase(it);
  }
  Impl::endStream(*state);
}

void LocalStreamServer::closeTask(const std::string &taskId) {
  std::vector<std::shared_ptr<local_stream_detail::StreamState>> ended;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->streams.begin(); it != impl_->streams.end();) {
      if (it->second->file.taskId == taskId) {
        ended.push_back(it->second);
        it = impl_->streams.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto &state : ended) Impl::endStream(*state);
}

void LocalStreamServer::pieceFinished(const std::string &taskId, int32_t piece) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto &[token, state] : impl_->streams) {
      if (state->file.taskId != taskId) continue;
      std::lock_guard stateLock(state->mutex);
      if (piece < 0 || static_cast<std::size_t>(piece) >= state->have.size()) continue;
      if (!state->have[static_cast<std::size_t>(piece)]) {
        state->have[static_cast<std::size_t>(piece)] = 1;
        state->haveSinceMs[static_cast<std::size_t>(piece)] = local_stream_detail::steadyMs();
      }
      for (auto &w : state->waiters) wake.push_back(std::move(w));
      state->waiters.clear();
    }
  }
  for (auto &w : wake) w();
}

void LocalStreamServer::relocateTask(const std::string &taskId, const std::string &folder) {
  std::lock_guard lock(impl_->mutex);
  for (auto &[token, state] : impl_->streams) {
    if (state->file.taskId != taskId) continue;
    std::lock_guard stateLock(state->mutex);
    state->file.folder = folder;
  }
}

bool LocalStreamServer::servesTask(const std::string &taskId) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto &[token, state] : impl_->streams) {
    if (state->file.taskId == taskId) return true;
  }
  return false;
}

bool LocalStreamServer::servesAny() const {
  std::lock_guard lock(impl_->mutex);
  return !impl_->streams.empty();
}

}  // namespace ovra
