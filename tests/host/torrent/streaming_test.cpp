// Playing while downloading: the piece window at the play position, the bytes ready ahead of it, and the
// local stream that serves a file over HTTP only as its bytes arrive.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>

#include "host/torrent/channel_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

namespace fs = std::filesystem;

// What a raw HTTP exchange gave back: status 0 when the connection failed or nothing came.
struct RawHttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string &name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

int connectTo(const char *address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval limit{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &sa.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One request on a fresh connection that asks to be closed afterwards; reads until the server closes.
RawHttpReply rawRequest(int port, const std::string &head) {
  RawHttpReply out;
  const int fd = connectTo("127.0.0.1", port);
  if (fd < 0) return out;
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return out;
  std::string lines = raw.substr(0, end + 2);
  out.body = raw.substr(end + 4);
  auto eol = lines.find("\r\n");
  const std::string statusLine = lines.substr(0, eol);
  if (statusLine.size() > 12) out.status = std::stoi(statusLine.substr(9, 3));
  for (auto at = eol + 2; at < lines.size();) {
    const auto next = lines.find("\r\n", at);
    const std::string line = lines.substr(at, next - at);
    at = next + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    out.headers[name] = value;
  }
  return out;
}

RawHttpReply httpGet(int port, const std::string &target, const std::string &extra = {},
                     const std::string &method = "GET", const std::string &host = {}) {
  const std::string h = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
  return rawRequest(port,
                    method + " " + target + " HTTP/1.1\r\nHost: " + h + "\r\nConnection: close\r\n" + extra + "\r\n");
}

int portOf(const std::string &url) {
  const auto colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

std::string pathOf(const std::string &url) { return url.substr(url.find('/', std::string("http://").size())); }

// What a read started in the background has come to, for a failure's message.
std::string readState(std::future<RawHttpReply> &read) {
  if (read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return "the read still waits";
  const auto reply = read.get();
  return "the read ended with " + std::to_string(reply.status) + " and " + std::to_string(reply.body.size()) + " bytes";
}

class StreamingTest : public ChannelFixture {
 protected:
  void makeSeeder(std::vector<swarm::SwarmFile> files, int pieceSize, int uploadRateLimit) {
    swarm::LoopbackSeeder::Options o;
    o.v1Only = true;
    o.pieceSize = pieceSize;
    o.uploadRateLimit = uploadRateLimit;
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(fs::path(path("swarm")), "Show", std::move(files), o);
  }
  // A download of every file, once its metadata is in.
  std::string addDownload() {
    const auto reply = call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("dl")}});
    EXPECT_TRUE(reply.ok) << reply.message;
    const std::string id = reply.str("taskId");
    EXPECT_TRUE(waitForEvent(id, "metadata_received", {}, 30000));
    return id;
  }
  // A download whose seeder is all but stopped once the metadata is in: only the few blocks already on
  // their way arrive until the test lets the rest through.
  std::string addHeldDownload() {
    const std::string id = addDownload();
    seeder_->setUploadRateLimit(1);
    // Blocks already sent still land (on a loaded machine, well after the limit): wait until the bytes
    // done stay put for a while, so a piece found missing below stays missing.
    int64_t last = -1;
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(pumpUntil(
        [&] {
          const int64_t now = downloaded(id);
          const auto t = std::chrono::steady_clock::now();
          if (now != last) {
            last = now;
            since = t;
          }
          return t - since >= std::chrono::milliseconds(1500);
        },
        30000))
        << "the held download kept receiving";
    return id;
  }
  // The first piece at or after `piece` that holds none of file n's bytes yet, and where it starts in the file.
  std::pair<int64_t, int64_t> missingPiece(const std::string &id, std::size_t n, int64_t piece, int64_t pieceSize) {
    for (;; ++piece) {
      const int64_t start = std::max<int64_t>(0, piece * pieceSize - offsetOf(n));
      if (bufferAhead(id, idx(n), start, 1) == 0) return {piece, start};
    }
  }
  int64_t offsetOf(std::size_t n) const {
    int64_t at = 0;
    for (std::size_t i = 0; i < n; ++i) at += seeder_->files()[i].size;
    return at;
  }
  int32_t idx(std::size_t n) const { return seeder_->fileIndexOf(seeder_->files()[n].path); }
  std::string content(std::size_t n) const {
    return swarm::contentFor(seeder_->torrentPath(n), seeder_->files()[n].size);
  }
  int64_t bufferAhead(const std::string &id, int32_t file, int64_t position, int64_t maxBytes) {
    const auto r =
        call("streamBufferAhead",
             EncodableMap{{"taskId", id}, {"fileIndex", file}, {"positionBytes", position}, {"maxBytes", maxBytes}});
    EXPECT_TRUE(r.ok) << r.code << " " << r.message;
    const auto &v = at(r.map(), "bufferAheadBytes");
    return v.is<int64_t>() ? v.get<int64_t>() : -1;
  }
  int64_t downloaded(const std::string &id) {
    const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
    return at(snap, "downloadedBytes").get<int64_t>();
  }
  CallOutcome openStream(const std::string &id, int32_t file) {
    return call("openLocalStream", EncodableMap{{"taskId", id}, {"fileIndex", file}});
  }
  bool logHas(const std::string &text) const {
    for (const auto &line : logLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
};

TEST_F(StreamingTest, WindowAtTheMiddleArrivesLongBeforeThePiecesBeforeItAndReleaseLetsTheRestFinish) {
  constexpr int64_t kSize = 24 * 1024 * 1024;
  constexpr int64_t kWindow = 1024 * 1024;
  constexpr int64_t kTail = 256 * 1024;
  makeSeeder({{"a.nfo", 4000}, {"movie.mp4", kSize}}, 64 * 1024, 1024 * 1024);
  const std::string id = addDownload();
  const int32_t file = idx(1);

  // The download has only just begun: next to nothing lies ahead of the window's start.
  const int64_t position = kSize * 6 / 10;
  EXPECT_LT(bufferAhead(id, file, position, kWindow), kWindow / 4);
  const auto asked = call("prioritizeStreaming", EncodableMap{{"taskId", id},
                                                              {"fileIndex", file},
                                                              {"positionBytes", position},
                                                              {"lookaheadBytes", kWindow},
                                                              {"tailBytes", kTail}});
  ASSERT_TRUE(asked.ok) << asked.message;

  // The window's start, the file's head and its tail are asked for at the same rank, so they arrive
  // together in no fixed order: wait for the window and the tail both.
  int64_t last = 0;
  bool grew = true;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const int64_t now = bufferAhead(id, file, position, kWindow);
        grew = grew && now >= last;
        last = now;
        return now == kWindow && bufferAhead(id, file, kSize - kTail, kTail) == kTail;
      },
      60000))
      << "the window and the tail did not both arrive";
  EXPECT_TRUE(grew) << "the bytes ahead never shrink";
  EXPECT_GT(bufferAhead(id, file, 0, 64 * 1024), 0) << "the file's head came with the window";
  // In torrent order the window would come after 60 % of the file.
  const int64_t before = downloaded(id);
  EXPECT_LT(before, kSize * 4 / 10);
  std::printf("window on disk with %lld of %lld bytes downloaded\n", static_cast<long long>(before),
              static_cast<long long>(kSize));

  // The window ends; the download goes on in its own order and completes.
  ASSERT_TRUE(call("releaseStreaming", EncodableMap{{"taskId", id}}).ok);
  seeder_->setUploadRateLimit(0);
  ASSERT_TRUE(waitForEvent(id, "task_completed", {}, 60000));
  EXPECT_TRUE(pumpUntil(
      [&] {
        return swarm::fileMatches(fs::path(path("dl")) / seeder_->torrentPath(1), seeder_->torrentPath(1), kSize);
      },
      5000));
}

TEST_F(StreamingTest, AFileStreamedFromItsStartArrivesInPlayOrder) {
  constexpr int64_t kSize = 8 * 1024 * 1024;
  constexpr int64_t kPiece = 64 * 1024;
  constexpr int64_t kTail = 256 * 1024;
  makeSeeder({{"movie.mp4", kSize}}, int(kPiece), 1024 * 1024);
  // The player asks as the download starts, before the metadata is in.
  const auto added = call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("dl")}});
  ASSERT_TRUE(added.ok) << added.message;
  const std::string id = added.str("taskId");
  const auto asked = call("prioritizeStreaming", EncodableMap{{"taskId", id},
                                                              {"fileIndex", int64_t{0}},
                                                              {"positionBytes", int64_t{0}},
                                                              {"lookaheadBytes", 4 * 1024 * 1024},
                                                              {"tailBytes", kTail}});
  ASSERT_TRUE(asked.ok) << asked.message;
  ASSERT_TRUE(waitForEvent(id, "metadata_received", {}, 30000));
  const int32_t file = idx(0);

  // A player reads on from the bytes it has: apart from the index at the end, what has arrived is the
  // file from its start, in order, but for the few pieces on their way or being checked. (Fetched at
  // random within the window, megabytes lay beyond the first gap.)
  int64_t worst = 0;
  int64_t worstDone = 0;
  ASSERT_TRUE(pumpUntil(
      [&] {
        const int64_t done = downloaded(id);
        const int64_t fromStart = bufferAhead(id, file, 0, kSize);
        const int64_t gap = done - fromStart - bufferAhead(id, file, kSize - kTail, kTail);
        if (gap > worst) {
          worst = gap;
          worstDone = done;
        }
        return fromStart >= kSize / 2;
      },
      60000))
      << "half the file did not arrive";
  EXPECT_LE(worst, 12 * kPiece) << worst << " bytes arrived out of play order with " << worstDone << " downloaded";
  EXPECT_EQ(bufferAhead(id, file, kSize - kTail, kTail), kTail) << "the index at the end came first";
}

TEST_F(StreamingTest, CallsNameTheirTaskAndFile) {
  makeSeeder({{"a.mp4", 200000}, {"b.srt", 3000}}, 16 * 1024, 0);
  const std::string id = addDownload();
  const std::string parsing = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  // Each call with its arguments and the code it is answered with (empty: it succeeds).
  auto expectCode = [this](const std::string &method, const EncodableMap &args, const std::string &code) {
    const auto r = call(method, args);
    EXPECT_EQ(r.ok, code.empty()) << method << " " << r.code << " " << r.message;
    EXPECT_EQ(r.code, code) << method;
  };
  const EncodableValue nobody("nobody");
  expectCode("prioritizeStreaming", {{"taskId", nobody}, {"fileIndex", 0}}, "TORRENT_NOT_FOUND");
  expectCode("streamBufferAhead", {{"taskId", nobody}, {"fileIndex", 0}}, "TORRENT_NOT_FOUND");
  expectCode("openLocalStream", {{"taskId", nobody}, {"fileIndex", 0}}, "TORRENT_NOT_FOUND");
  // Before the metadata a window is kept for later; a stream needs the file list now.
  expectCode("prioritizeStreaming", {{"taskId", parsing}, {"fileIndex", 0}}, "");
  expectCode("openLocalStream", {{"taskId", parsing}, {"fileIndex", 0}}, "TORRENT_METADATA_FAILED");
  expectCode("prioritizeStreaming", {{"taskId", id}, {"fileIndex", 7}}, "INVALID_ARGUMENT");
  expectCode("streamBufferAhead", {{"taskId", id}, {"fileIndex", -1}}, "INVALID_ARGUMENT");
  expectCode("openLocalStream", {{"taskId", id}}, "INVALID_ARGUMENT");
  expectCode("releaseStreaming", {{"taskId", nobody}}, "");
  expectCode("closeLocalStream", {{"streamToken", "never-opened"}}, "");
  // Positions and sizes out of range are taken at the nearest sound value.
  expectCode("prioritizeStreaming",
             {{"taskId", id},
              {"fileIndex", idx(0)},
              {"positionBytes", int64_t{-5}},
              {"lookaheadBytes", int64_t{1} << 60},
              {"tailBytes", int64_t{1} << 40}},
             "");
  const auto beyond =
      call("streamBufferAhead",
           EncodableMap{{"taskId", id}, {"fileIndex", idx(1)}, {"positionBytes", int64_t{1} << 40}, {"maxBytes", 0}});
  EXPECT_EQ(at(beyond.map(), "bufferAheadBytes"), EncodableValue(int64_t{0}));
}

TEST_F(StreamingTest, LocalStreamServesTheFileByteForByteWithRanges) {
  constexpr int64_t kSize = 700001;
  makeSeeder({{"a.mp4", kSize}, {"b.mkv", 90000}}, 16 * 1024, 0);
  const std::string id = addDownload();
  ASSERT_TRUE(waitForEvent(id, "task_completed", {}, 30000));
  const auto opened = openStream(id, idx(0));
  ASSERT_TRUE(opened.ok) << opened.message;
  EXPECT_EQ(at(opened.map(), "fileSizeBytes"), EncodableValue(kSize));
  const std::string url = opened.str("streamUrl");
  const std::string token = opened.str("streamToken");
  ASSERT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_NE(url.find(token), std::string::npos);
  EXPECT_GE(token.size(), 32u);
  const int port = portOf(url);
  const std::string target = pathOf(url);
  const std::string all = content(0);
  const std::string size = std::to_string(kSize);

  struct Case {
    const char *what;
    std::string range;
    int status;
    int64_t from;
    int64_t count;
    std::string contentRange;
  };
  const std::vector<Case> cases = {
      {"whole file", "", 200, 0, kSize, ""},
      {"first byte", "bytes=0-0", 206, 0, 1, "bytes 0-0/" + size},
      {"middle, across pieces", "bytes=16000-99999", 206, 16000, 84000, "bytes 16000-99999/" + size},
      {"open end", "bytes=650000-", 206, 650000, kSize - 650000, "bytes 650000-700000/" + size},
      {"last byte", "bytes=700000-700000", 206, 700000, 1, "bytes 700000-700000/" + size},
      {"suffix", "bytes=-300", 206, kSize - 300, 300, "bytes 699701-700000/" + size},
      {"end past the file", "bytes=10-99999999", 206, 10, kSize - 10, "bytes 10-700000/" + size},
      {"several ranges: the whole file", "bytes=0-1,5-9", 200, 0, kSize, ""},
      {"past the end", "bytes=700001-", 416, 0, 0, "bytes */" + size},
  };
  for (const auto &c : cases) {
    const auto r = httpGet(port, target, c.range.empty() ? std::string() : "Range: " + c.range + "\r\n");
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.header("content-length"), std::to_string(c.count)) << c.what;
    EXPECT_EQ(r.header("content-range"), c.contentRange) << c.what;
    EXPECT_TRUE(r.body == all.substr(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.count))) << c.what;
    if (c.status != 416) {
      EXPECT_EQ(r.header("accept-ranges"), "bytes") << c.what;
    }
  }
  const auto head = httpGet(port, target, {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), size);
  EXPECT_TRUE(head.body.empty());

  // Nothing but that one file under that token, and only for the address handed out.
  const auto other = openStream(id, idx(1));
  ASSERT_TRUE(other.ok);
  struct Refusal {
    const char *what;
    std::string target;
    std::string method;
    std::string host;
    int status;
  };
  const std::string hostPort = "127.0.0.1:" + std::to_string(port);
  const std::vector<Refusal> refusals = {
      {"wrong token", "/stream/" + std::string(token.size(), 'a'), "GET", hostPort, 404},
      {"token with a tail", target + "/../" + other.str("streamToken"), "GET", hostPort, 404},
      {"token with a query", target + "?file=1", "GET", hostPort, 404},
      {"no token", "/stream/", "GET", hostPort, 404},
      {"another path", "/", "GET", hostPort, 404},
      {"a file path", "/etc/passwd", "GET", hostPort, 404},
      {"another host name", target, "GET", "localhost:" + std::to_string(port), 403},
      {"a foreign host", target, "GET", "example.com", 403},
      {"another method", target, "DELETE", hostPort, 405},
  };
  for (const auto &r : refusals) {
    const auto reply = httpGet(port, r.target, {}, r.method, r.host);
    EXPECT_EQ(reply.status, r.status) << r.what;
    EXPECT_TRUE(reply.body.empty()) << r.what;
  }
  // The second stream serves its own file; a closed stream serves nothing more.
  EXPECT_TRUE(httpGet(port, pathOf(other.str("streamUrl"))).body == content(1));
  ASSERT_TRUE(call("closeLocalStream", EncodableMap{{"streamToken", token}}).ok);
  EXPECT_EQ(httpGet(port, target).status, 404);
  EXPECT_EQ(httpGet(port, pathOf(other.str("streamUrl")), "Range: bytes=0-0\r\n").status, 206);

  // Only the loopback address handed out listens.
  const int elsewhere = connectTo("127.0.0.2", port);
  EXPECT_LT(elsewhere, 0);
  if (elsewhere >= 0) ::close(elsewhere);
}

TEST_F(StreamingTest, ReadAheadOfTheDownloadWaitsForItsBytes) {
  constexpr int64_t kSize = 3 * 1024 * 1024;
  constexpr int64_t kPiece = 64 * 1024;
  makeSeeder({{"a.nfo", 4000}, {"movie.mp4", kSize}}, kPiece, 256 * 1024);
  const std::string id = addHeldDownload();
  const auto opened = openStream(id, idx(1));
  ASSERT_TRUE(opened.ok) << opened.message;
  const int port = portOf(opened.str("streamUrl"));
  const std::string target = pathOf(opened.str("streamUrl"));
  const auto [piece, start] = missingPiece(id, 1, (offsetOf(1) + kSize / 2) / kPiece, kPiece);
  const int64_t from = start + 1000;

  const std::string range = "Range: bytes=" + std::to_string(from) + "-\r\n";
  auto read = std::async(std::launch::async, [port, target, range] { return httpGet(port, target, range); });
  // The read asks for its piece and waits: nothing lies there yet.
  ASSERT_TRUE(
      pumpUntil([&] { return logHas("stream read waits for piece " + std::to_string(piece) + " of " + id); }, 20000))
      << readState(read);
  EXPECT_EQ(bufferAhead(id, idx(1), from, 1), 0);
  EXPECT_NE(read.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  seeder_->setUploadRateLimit(2 * 1024 * 1024);
  ASSERT_TRUE(pumpUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
  const auto reply = read.get();
  EXPECT_EQ(reply.status, 206);
  EXPECT_EQ(reply.header("content-length"), std::to_string(kSize - from));
  EXPECT_TRUE(reply.body == content(1).substr(static_cast<std::size_t>(from))) << reply.body.size();
}

TEST_F(StreamingTest, ClosingTheStreamOrRemovingTheTaskEndsAWaitingRead) {
  constexpr int64_t kPiece = 64 * 1024;
  makeSeeder({{"a.nfo", 4000}, {"movie.mp4", 2 * 1024 * 1024}}, kPiece, 256 * 1024);
  const std::string id = addHeldDownload();
  for (const std::string how : {"closeLocalStream", "removeTask"}) {
    const auto opened = openStream(id, idx(1));
    ASSERT_TRUE(opened.ok) << how << " " << opened.message;
    const int port = portOf(opened.str("streamUrl"));
    const std::string target = pathOf(opened.str("streamUrl"));
    const auto [piece, from] = missingPiece(id, 1, how == "closeLocalStream" ? 10 : 20, kPiece);
    const std::string range = "Range: bytes=" + std::to_string(from) + "-\r\n";
    auto read = std::async(std::launch::async, [port, target, range] { return httpGet(port, target, range); });
    ASSERT_TRUE(
        pumpUntil([&] { return logHas("stream read waits for piece " + std::to_string(piece) + " of " + id); }, 20000))
        << how << ": " << readState(read);

    const EncodableMap args = how == "closeLocalStream" ? EncodableMap{{"streamToken", opened.str("streamToken")}}
                                                        : EncodableMap{{"taskId", id}};
    ASSERT_TRUE(call(how, args).ok);
    ASSERT_TRUE(pumpUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000))
        << how;
    const auto reply = read.get();
    EXPECT_EQ(reply.status, 206) << how;
    EXPECT_TRUE(reply.body.empty()) << how << ": no byte of the unwritten range";
    EXPECT_EQ(httpGet(port, target).status, 404) << how;
  }
}

}  // namespace
}  // namespace ovra::torrent_test
