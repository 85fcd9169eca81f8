// The engine core without channels: argument coercions, contained paths, the worker's queue and stop.
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "host/torrent/channel_fixture.h"
#include "host/torrent/download_engine.h"
#include "host/torrent/engine_paths.h"
#include "host/torrent/engine_peer_store.h"
#include "host/torrent/task.h"

namespace ovra::torrent_test {
namespace {

// Checks the engine's parts that need no peer, mostly by running tables of inputs through static
// functions and comparing the results. The argument, ETA, snapshot, path and peer-store tests call
// their code directly. The `EngineCoreTest` cases run a real worker: they queue calls with
// `enqueue`, each with a callback from `ReplyLog::tag`, then compare the order and content of the
// replies. There the log is declared before the engine, so callbacks have somewhere to write until
// the engine is destroyed. Two tests change environment variables of the whole process and put
// them back at the end.
TEST(EngineArgs, ReadersCoerceAsTheProtocolSays) {
  const EngineMap args{
      {"i32", int32_t{7}},
      {"i64", int64_t{1} << 40},
      {"dbl", 1.9},
      {"neg", -1.9},
      {"text", "x"},
      {"flag", true},
      {"nan", std::nan("")},
      {"list", EngineList{int32_t{1}, "skip", int64_t{(int64_t{1} << 32) + 5}, 2.0, int64_t{-1}}},
      {"prios",
       EngineMap{
           {"2", int32_t{9}}, {"12abc", int64_t{3}}, {"x", int32_t{1}}, {"5", "text"}, {"99999999999", int32_t{1}}}},
  };
  struct IntCase {
    const char *key;
    int64_t def;
    int64_t expected;
  };
  // A double is cut toward zero, so 1.9 gives 1 and -1.9 gives -1, while 2^40 passes whole. Text,
  // a bool, NaN and a missing key fall back to the default; the nonzero defaults 42, 8 and -1 tell
  // that apart from a silent zero.
  for (const auto &c :
       {IntCase{"i32", 0, 7}, IntCase{"i64", 0, int64_t{1} << 40}, IntCase{"dbl", 0, 1}, IntCase{"neg", 0, -1},
        IntCase{"text", 42, 42}, IntCase{"flag", 42, 42}, IntCase{"nan", 8, 8}, IntCase{"missing", -1, -1}}) {
    EXPECT_EQ(DownloadEngine::argInt(args, c.key, c.def), c.expected) << c.key;
  }
  EXPECT_EQ(DownloadEngine::argString(args, "text"), "x");
  EXPECT_EQ(DownloadEngine::argString(args, "i32", "d"), "d");
  EXPECT_TRUE(DownloadEngine::argBool(args, "flag", false));
  EXPECT_TRUE(DownloadEngine::argBool(args, "i32", true)) << "a non-bool gives the default";
  // Elements that are not integers drop out and leave no gap, so five elements give three: the
  // text and the 2.0 are gone. 2^32 + 5 is cut to 5, and the int64 -1 stays -1.
  EXPECT_EQ(DownloadEngine::argIntList(args, "list"), (std::vector<int32_t>{1, 5, -1}))
      << "int64 keeps its low 32 bits";
  EXPECT_TRUE(DownloadEngine::argIntList(args, "text").empty());
  // Keys are text, read by their leading digits: 12abc gives 12, and x, which has none, gives 0.
  // An entry whose value is no integer is left out, as key 5 is, and the key too large for int32
  // adds no entry of its own.
  EXPECT_EQ(DownloadEngine::argPriorityMap(args, "prios"), (std::map<int32_t, int32_t>{{2, 9}, {12, 3}, {0, 1}}));
}

TEST(EngineSnapshot, EtaSaturatesInsteadOfOverflowing) {
  struct EtaCase {
    int64_t remaining;
    int64_t rate;
    std::optional<int32_t> expected;  // none: null
  };
  // The division drops the fraction, so 999 bytes at 1000 per second give 0, which is a real
  // answer and not null. One second beyond INT32_MAX already sticks at INT32_MAX. With nothing
  // remaining, or no positive rate, there is no estimate and the answer is null.
  for (const auto &c :
       {EtaCase{1000, 10, 100}, EtaCase{999, 1000, 0}, EtaCase{int64_t{INT32_MAX}, 1, INT32_MAX},
        EtaCase{int64_t{INT32_MAX} + 1, 1, INT32_MAX}, EtaCase{INT64_MAX, 1, INT32_MAX}, EtaCase{1000, 0, std::nullopt},
        EtaCase{1000, -5, std::nullopt}, EtaCase{0, 10, std::nullopt}, EtaCase{-1, 10, std::nullopt}}) {
    const EngineValue eta = DownloadEngine::etaSeconds(c.remaining, c.rate);
    if (c.expected) {
      // This has to stop the test on failure, since the next check dereferences the pointer.
      ASSERT_NE(eta.getIf<int32_t>(), nullptr) << c.remaining << "/" << c.rate;
      EXPECT_EQ(*eta.getIf<int32_t>(), *c.expected) << c.remaining << "/" << c.rate;
    } else {
      EXPECT_EQ(eta.getIf<int32_t>(), nullptr) << c.remaining << "/" << c.rate;
    }
  }
}

// The library can count a piece twice for a moment: every byte count a snapshot carries stays within
// its file's size, and the task's counts within the sum of the chosen files.
TEST(EngineSnapshot, ByteCountsStayWithinTheFileSizes) {
  struct FileCase {
    int64_t size;
    int64_t libraryDone;  // what the library's per-file progress said
    int64_t reported;
  };
  struct SnapshotCase {
    const char *name;
    std::vector<FileCase> files;
    int64_t taskDone;
    int64_t taskTotal;
  };
  // In the third row the library reports 262144 bytes more than the file holds. In the last row
  // the clamp has to come before the sum: min(1500, 1000) + 200 = 1200, whereas holding only the
  // total of 1700 against 4000 would change nothing.
  const std::vector<SnapshotCase> cases = {
      {"under its size", {{1000, 400, 400}}, 400, 1000},
      {"exactly its size", {{1000, 1000, 1000}}, 1000, 1000},
      {"one piece counted twice", {{157298745, 157560889, 157298745}}, 157298745, 157298745},
      {"negative", {{1000, -5, 0}}, 0, 1000},
      {"empty file", {{0, 16384, 0}}, 0, 0},
      {"two files, one over", {{1000, 1500, 1000}, {3000, 200, 200}}, 1200, 4000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Task task;
    task.id = task.infoHash = "0123456789abcdef0123456789abcdef01234567";
    task.hasMetadata = true;
    task.downloadRequested = true;
    task.status = "downloading";
    task.savePath = "/downloads";
    task.fileCount = static_cast<int32_t>(c.files.size());
    // `files` and `fileProgress` are matched by position, so both grow in the same pass and stay
    // equally long.
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      TaskFile f;
      f.fileIndex = static_cast<int32_t>(i);
      f.size = c.files[i].size;
      f.path = "Pack/f" + std::to_string(i);
      task.files.push_back(f);
      task.totalSize += f.size;
      task.fileProgress.push_back(c.files[i].libraryDone);
    }
    task.downloadRate = 100;
    const EngineMap snapshot = DownloadEngine::snapshotMap(task);
    EXPECT_EQ(snapshot.at("downloadedBytes").get<int64_t>(), c.taskDone);
    EXPECT_EQ(snapshot.at("totalBytes").get<int64_t>(), c.taskTotal);
    const double progress = snapshot.at("progress").get<double>();
    // NaN fails this comparison, so the empty file's row also shows that 0 of 0 bytes gives a
    // proper number.
    EXPECT_GE(progress, 0.0);
    EXPECT_LE(progress, 1.0);
    const auto &files = snapshot.at("files").get<EngineList>();
    ASSERT_EQ(files.size(), c.files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      const auto &entry = files[i].get<EngineMap>();
      EXPECT_EQ(entry.at("downloadedBytes").get<int64_t>(), c.files[i].reported) << "file " << i;
      // Completion is expected from the library's raw count: the empty file is complete, as 16384
      // >= 0, and the one with -5 of 1000 is not.
      EXPECT_EQ(entry.at("completed").get<bool>(), c.files[i].libraryDone >= c.files[i].size) << "file " << i;
    }
  }
}

TEST(EnginePaths, ExtensionsAndContainedJoins) {
  struct ExtCase {
    const char *path;
    const char *ext;
  };
  // Only a dot in the last path component counts, and not one that begins it, so dir.d/file and
  // a/.nfo have no extension. The last dot decides, which makes x.tar.gz give .gz, and a trailing
  // dot is itself the extension.
  for (const auto &c :
       {ExtCase{"Show/Show.S01E02.mkv", ".mkv"}, ExtCase{"a/.nfo", ""}, ExtCase{"noext", ""}, ExtCase{"dir.d/file", ""},
        ExtCase{"name.", "."}, ExtCase{"a/..", ""}, ExtCase{".", ""}, ExtCase{"x.tar.gz", ".gz"}}) {
    EXPECT_EQ(engine_paths::fileExtension(c.path), c.ext) << c.path;
  }
  struct JoinCase {
    const char *relative;
    const char *expected;  // empty: refused
  };
  // The dots are folded before the result is judged. Pack/../b.txt goes down one and up one, stays
  // inside and is joined; Pack/../../escape goes up once more than down and is refused. An
  // absolute path is refused too, and so is the folder itself, given as a dot or as empty text.
  for (const auto &c : {JoinCase{"Pack/a.mkv", "/data/dl/Pack/a.mkv"}, JoinCase{"Pack/../b.txt", "/data/dl/b.txt"},
                        JoinCase{"../escape.txt", ""}, JoinCase{"Pack/../../escape", ""}, JoinCase{"/etc/passwd", ""},
                        JoinCase{"..", ""}, JoinCase{".", ""}, JoinCase{"", ""}}) {
    EXPECT_EQ(engine_paths::containedJoin("/data/dl", c.relative), c.expected) << c.relative;
  }
  // A base that ends in a slash gives the same path, with no doubled separator.
  EXPECT_EQ(engine_paths::containedJoin("/data/dl/", "Pack/a"), "/data/dl/Pack/a");
}

// The peers kept for a later session are read back from a file anyone could have written: only literal
// addresses with a usable port count, each once, and no more than the limit.
TEST(EnginePeerStore, OnlyAddressesWithPortsAreReadBack) {
  struct ListCase {
    const char *text;
    const char *kept;  // the list read, written back in its own form
  };
  // Parsing and formatting run as a pair, so each row also shows the normal form: spaces and the
  // carriage return go, IPv6 keeps its brackets, and a last line without a newline still counts.
  // Ports 0 and 65536 lie just outside the usable range. Host names, the unspecified addresses,
  // IPv6 without brackets and IPv4 within them are dropped.
  for (const auto &c : {
           ListCase{"127.0.0.1:6881\n", "127.0.0.1:6881\n"},
           ListCase{"  10.0.0.2:51413\r\n[::1]:6882\n", "10.0.0.2:51413\n[::1]:6882\n"},
           ListCase{"127.0.0.1:6881\n127.0.0.1:6881\n127.0.0.1:6882", "127.0.0.1:6881\n127.0.0.1:6882\n"},
           ListCase{"127.0.0.1:0\n127.0.0.1:65536\n127.0.0.1:-1\n127.0.0.1:80x\n127.0.0.1:\n127.0.0.1\n", ""},
           ListCase{"localhost:6881\nexample.org:80\n0.0.0.0:80\n[::]:80\n::1:80\n[127.0.0.1]:80\n", ""},
           ListCase{"1.2.3.4:80 ; rm -rf /\n[::1:80\n\n\xff\xfe:1\n", ""},
       }) {
    EXPECT_EQ(engine_peer_store::formatPeerList(engine_peer_store::parsePeerList(c.text)), c.kept) << c.text;
  }
  std::string many;
  // All 100 addresses differ, so only the limit can shorten the list. Ports count up from 1, hence
  // the nth entry has port n and the last one kept must equal the limit.
  for (int port = 1; port <= 100; ++port) many += "127.0.0.1:" + std::to_string(port) + "\n";
  const auto kept = engine_peer_store::parsePeerList(many);
  ASSERT_EQ(kept.size(), engine_peer_store::kMaxStoredPeers);
  EXPECT_EQ(kept.back().port(), engine_peer_store::kMaxStoredPeers) << "the first ones, in file order";

  // The file's name comes from the info-hash alone.
  EXPECT_EQ(engine_peer_store::peerFilePath("/m", std::string(40, 'a')), "/m/peers/" + std::string(40, 'a') + ".txt");
  EXPECT_EQ(engine_peer_store::peerFilePath("/m", std::string(64, '0')), "/m/peers/" + std::string(64, '0') + ".txt");
  // An empty path is the refusal, so a hash with path separators, capitals or 39 digits names no
  // file.
  for (const std::string &bad :
       {std::string("../../etc/passwd"), std::string(40, 'A'), std::string(39, 'a'), std::string()}) {
    EXPECT_EQ(engine_peer_store::peerFilePath("/m", bad), "") << bad;
  }

  // Written and read back; a file past its size limit is not read at all.
  QTemporaryDir dir;
  const std::string path = engine_peer_store::peerFilePath(dir.path().toStdString(), std::string(40, 'b'));
  // Nothing in the test made the peers folder, so a successful write also shows that it is created
  // when needed.
  ASSERT_TRUE(engine_peer_store::writePeerFile(path, kept));
  EXPECT_EQ(engine_peer_store::readPeerFile(path), kept);
  {
    // The inner block closes the stream, so the data is written before the read. The good first
    // line puts the file 12 bytes over the limit and would yield one peer if a shortened part were
    // parsed; an empty list means the whole file was refused.
    std::ofstream out(engine_paths::toFsPath(path), std::ios::trunc);
    out << "127.0.0.1:1\n" << std::string(engine_peer_store::kMaxPeerFileBytes, '\n');
  }
  EXPECT_TRUE(engine_peer_store::readPeerFile(path).empty());
  EXPECT_TRUE(engine_peer_store::readPeerFile(path + ".missing").empty());
}

// Collects replies from the worker thread.
struct ReplyLog {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::string, EngineReply>> replies;

  // The callback keeps `this`, so the log must outlive the engine it is given to. The name is
  // copied, since the reply may come after the caller's string is gone.
  EngineReplyFn tag(std::string name) {
    return [this, name](EngineReply r) {
      std::lock_guard lock(mutex);
      replies.emplace_back(name, std::move(r));
      cv.notify_all();
    };
  }
  // Counts all replies so far, not just new ones, and returns false after 15 seconds. The count is
  // checked under the lock, so a reply that came before the wait is not missed.
  bool waitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(15), [&] { return replies.size() >= count; });
  }
};

// googletest builds a new fixture for each test, so each has its own metadata folder. Engines are
// locals of the test bodies and are gone before `tmp_` deletes that folder.
class EngineCoreTest : public ::testing::Test {
 protected:
  EngineOptions options() { return loopbackEngineOptions(tmp_.filePath("metadata").toStdString(), clock_); }
  QTemporaryDir tmp_;
  EngineTestClock clock_;
};

TEST_F(EngineCoreTest, QueuedCallsAreAnsweredInArrivalOrder) {
  ReplyLog log;
  DownloadEngine engine(nullptr, options());
  // Queued before the worker runs, so one cycle takes them all.
  for (int i = 0; i < 10; ++i) {
    // Calls 0, 3, 6 and 9 ask for the engine's status and the rest for a snapshot, so grouping by
    // method would show as a wrong order. The snapshots name tasks that do not exist, which still
    // answers ok.
    engine.enqueue(i % 3 == 0 ? "getEngineStatus" : "getTaskSnapshot", EngineMap{{"taskId", std::to_string(i)}},
                   log.tag(std::to_string(i)));
  }
  engine.start();
  ASSERT_TRUE(log.waitFor(10));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(log.replies[i].first, std::to_string(i));
    EXPECT_TRUE(log.replies[i].second.ok);
  }
}

TEST_F(EngineCoreTest, StoppingServesQueuedCallsThenClosesWaits) {
  ReplyLog log;
  DownloadEngine engine(nullptr, options());
  engine.start();
  engine.enqueue("addMagnet", EngineMap{{"magnet", "magnet:?xt=urn:btih:1111111111111111111111111111111111111111"}},
                 log.tag("add"));
  // No peer serves this hash, so the call stays open as a wait while the worker goes on to the
  // calls behind it.
  engine.enqueue("fetchMetadata", EngineMap{{"taskId", "1111111111111111111111111111111111111111"}}, log.tag("wait"));
  ASSERT_TRUE(log.waitFor(1));
  engine.enqueue("getEngineStatus", EngineMap{}, log.tag("status"));
  engine.stop();
  // The log is read without its mutex, which relies on `stop` returning only after the last reply
  // was given. The status call was queued after the fetch yet is answered before it: queued calls
  // are served first, then open waits are closed with an error.
  ASSERT_EQ(log.replies.size(), 3u);
  EXPECT_EQ(log.replies[0].first, "add");
  EXPECT_EQ(log.replies[1].first, "status");
  EXPECT_EQ(log.replies[2].first, "wait");
  EXPECT_EQ(log.replies[2].second.code, "TORRENT_ENGINE_UNAVAILABLE");
  EXPECT_EQ(log.replies[2].second.message, "下载引擎已关闭");
  engine.stop();  // a second stop is harmless
}

TEST_F(EngineCoreTest, NoPerUserFolderMeansNoSessionBeforeAnyMethodCheck) {
  struct SavedEnv {
    const char *name;
    std::optional<std::string> value;
  };
  std::vector<SavedEnv> saved;
  for (const char *name : {"LOCALAPPDATA", "XDG_CACHE_HOME", "HOME"}) {
    const char *v = std::getenv(name);
    // The value is copied before the variable is removed, because the pointer from getenv may not
    // survive a change to the environment.
    saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    unsetenv(name);
  }
  ReplyLog log;
  auto o = options();
  o.metadataDirectory.clear();  // the per-user folder, which cannot be found now
  std::vector<std::string> lines;
  o.log = [&lines](const std::string &l) { lines.push_back(l); };
  {
    DownloadEngine engine(nullptr, o);
    engine.start();
    // With a session, foo would get INVALID_ARGUMENT as an unknown method. The same unavailable
    // reply for both calls shows that the session is checked first.
    engine.enqueue("foo", EngineMap{}, log.tag("foo"));
    engine.enqueue("getEngineStatus", EngineMap{}, log.tag("status"));
    ASSERT_TRUE(log.waitFor(2));
    engine.stop();
  }
  // The engine has ended with the block above, so its worker cannot read the environment while it
  // changes. A variable that was unset at the start is still unset and needs nothing.
  for (const auto &s : saved) {
    if (s.value) setenv(s.name, s.value->c_str(), 1);
  }
  for (const auto &[name, reply] : log.replies) {
    EXPECT_EQ(reply.code, "TORRENT_ENGINE_UNAVAILABLE") << name;
    EXPECT_EQ(reply.message, "下载引擎初始化失败") << name;
  }
}

TEST(EnginePaths, MetadataFolderIsPerUser) {
  const char *local = std::getenv("LOCALAPPDATA");
  const std::optional<std::string> savedLocal = local ? std::optional<std::string>(local) : std::nullopt;
  setenv("LOCALAPPDATA", "/users/me/local", 1);
  EXPECT_EQ(engine_paths::defaultMetadataDirectory(), "/users/me/local/ovra/torrent/metadata");
  // With LOCALAPPDATA gone the folder comes from XDG_CACHE_HOME. Only the base changes; the tail
  // ovra/torrent/metadata stays the same.
  unsetenv("LOCALAPPDATA");
  const char *cache = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> savedCache = cache ? std::optional<std::string>(cache) : std::nullopt;
  setenv("XDG_CACHE_HOME", "/users/me/.cache-x", 1);
  EXPECT_EQ(engine_paths::defaultMetadataDirectory(), "/users/me/.cache-x/ovra/torrent/metadata");
  // Here the variable holds the test's own value, so one that was unset at the start has to be
  // removed again. LOCALAPPDATA was already removed above and needs only the restoring half.
  if (savedCache)
    setenv("XDG_CACHE_HOME", savedCache->c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
  if (savedLocal) setenv("LOCALAPPDATA", savedLocal->c_str(), 1);
}

}  // namespace
}  // namespace ovra::torrent_test
