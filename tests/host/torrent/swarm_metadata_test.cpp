// Magnets, metadata and the metadata waits against a real seeder on loopback.
#include <filesystem>
#include <fstream>
#include <regex>

#include "host/torrent/channel_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

class SwarmMetadataTest : public ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(
        std::filesystem::path(path("swarm")), "Show",
        std::vector<swarm::SwarmFile>{{"Show.S01E02.mkv", 70000}, {"notes", 3000}, {"extra/.nfo", 1200}});
  }
  // unseedTask on a task that is no share: the next check reports the pause, with no message.
  void expectUnseedReportsPaused(const std::string &id) {
    ASSERT_TRUE(call("unseedTask", EncodableMap{{"taskId", id}}).ok);
    EXPECT_TRUE(pumpUntil([&] {
      for (const auto &e : eventsOf(id, "task_state_changed")) {
        const auto snapshot = e.find("snapshot");
        if (e.at("message").isNull() && snapshot != e.end() &&
            snapshot->second.get<EncodableMap>().at("status") == EncodableValue("paused")) {
          return true;
        }
      }
      return false;
    })) << "no paused state change after unseedTask";
  }
  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
};

TEST_F(SwarmMetadataTest, MetadataArrivesAndTheTaskDownloadsNoFileData) {
  const auto added = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}});
  ASSERT_TRUE(added.ok) << added.message;
  const std::string id = added.str("taskId");
  EXPECT_EQ(id, seeder_->infoHash()) << "a hybrid link is named by its v1 hash";
  EXPECT_EQ(added.str("status"), "parsing");

  const auto meta = call("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{20000}}}, 25000);
  ASSERT_TRUE(meta.ok) << meta.code << " " << meta.message;
  const auto &m = meta.map();
  EXPECT_EQ(at(m, "name"), EncodableValue("Show"));
  EXPECT_EQ(at(m, "magnet"), EncodableValue(seeder_->magnet()));
  EXPECT_EQ(at(m, "totalSize"), EncodableValue(int64_t{74200}));
  EXPECT_EQ(at(m, "fileCount"), EncodableValue(int32_t{3})) << "pad files are not listed";
  EXPECT_GT(seeder_->libraryFileCount(), 3) << "the fixture's hybrid torrent has pad files";
  EXPECT_EQ(at(m, "pieceLength"), EncodableValue(int32_t{16 * 1024}));

  struct Expect {
    std::string path;
    std::string name;
    std::string extension;
    int64_t size;
  };
  const std::vector<Expect> expected = {
      {"Show/Show.S01E02.mkv", "Show.S01E02.mkv", ".mkv", 70000},
      {"Show/notes", "notes", "", 3000},
      {"Show/extra/.nfo", ".nfo", "", 1200},
  };
  const auto &files = at(m, "files").get<EncodableList>();
  ASSERT_EQ(files.size(), expected.size());
  for (const auto &e : expected) {
    SCOPED_TRACE(e.path);
    const int index = seeder_->fileIndexOf(e.path.substr(5));
    auto it = std::find_if(files.begin(), files.end(), [&](const EncodableValue &f) {
      return f.get<EncodableMap>().at("fileIndex") == EncodableValue(int32_t(index));
    });
    ASSERT_NE(it, files.end());
    const auto &f = it->get<EncodableMap>();
    EXPECT_EQ(at(f, "path"), EncodableValue(e.path));
    EXPECT_EQ(at(f, "name"), EncodableValue(e.name));
    EXPECT_EQ(at(f, "extension"), EncodableValue(e.extension));
    EXPECT_EQ(at(f, "size"), EncodableValue(e.size));
    EXPECT_EQ(at(f, "priority"), EncodableValue(int32_t{4}));
    EXPECT_TRUE(at(f, "fileOffset").is<int64_t>());
  }

  // getFiles and a second fetchMetadata answer from the task as recorded.
  const auto got = call("getFiles", EncodableMap{{"taskId", id}});
  ASSERT_TRUE(got.ok);
  EXPECT_EQ(at(got.map(), "files"), at(m, "files"));
  EXPECT_EQ(at(got.map(), "fileCount"), EncodableValue(int32_t{3}));
  EXPECT_EQ(call("fetchMetadata", EncodableMap{{"taskId", id}}, 2000).value, meta.value);

  ASSERT_TRUE(waitForEvent(id, "metadata_received", "资源信息已获取"));
  EXPECT_EQ(eventsOf(id, "metadata_received").size(), 1u);
  const auto ev = eventsOf(id, "metadata_received").front();
  EXPECT_TRUE(at(ev, "occurredAt").is<int64_t>());
  EXPECT_EQ(at(at(ev, "snapshot").get<EncodableMap>(), "status"), EncodableValue("waiting"));

  // A metadata-only task keeps every file at priority 0: nothing reaches the disk.
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("waiting"); }));
  pumpUntil([] { return false; }, 500);
  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}});
  EXPECT_EQ(at(snap.map(), "downloadedBytes"), EncodableValue(int64_t{0}));
  EXPECT_FALSE(std::filesystem::exists(path("metadata/Show/Show.S01E02.mkv")));

  const auto diag = call("parseDiagnostics", EncodableMap{{"taskId", id}});
  EXPECT_EQ(at(diag.map(), "hasMetadata"), EncodableValue(true));
  EXPECT_EQ(at(diag.map(), "paused"), EncodableValue(false));
  EXPECT_EQ(at(diag.map(), "seedOnly"), EncodableValue(false));

  // Adding the same link again reuses the task.
  const auto again = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}});
  EXPECT_EQ(again.str("taskId"), id);
  EXPECT_EQ(again.str("status"), "waiting");

  // Resuming a parsed torrent resumes it and nothing more: it wants no file, so no data is fetched.
  auto isWaiting = [](const EncodableMap &s) { return s.at("status") == EncodableValue("waiting"); };
  ASSERT_TRUE(call("pauseTask", EncodableMap{{"taskId", id}}).ok);
  const auto resumed = call("resumeTask", EncodableMap{{"taskId", id}});
  ASSERT_TRUE(resumed.ok) << resumed.code;
  EXPECT_EQ(resumed.str("status"), "downloading");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已继续"));
  ASSERT_TRUE(waitForSnapshot(id, isWaiting));
  EXPECT_EQ(at(call("parseDiagnostics", EncodableMap{{"taskId", id}}).map(), "paused"), EncodableValue(false));

  // A folder that cannot be made is refused with the system's reason and changes nothing.
  { std::ofstream(path("a-file")) << "x"; }
  const auto underFile = call("resumeTask", EncodableMap{{"taskId", id}, {"downloadPath", path("a-file/dl")}});
  EXPECT_EQ(underFile.code, "NATIVE_FAILURE");
  EXPECT_EQ(underFile.message.rfind("无法创建下载目录：", 0), 0u) << underFile.message;
  EXPECT_GT(underFile.message.size(), std::string("无法创建下载目录：").size());

  // With a folder of its own the torrent moves there and runs again once moved, still fetching nothing.
  const auto moved = call("resumeTask", EncodableMap{{"taskId", id}, {"downloadPath", path("dl")}});
  EXPECT_EQ(moved.str("status"), "queued");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "正在准备下载目录"));
  ASSERT_TRUE(waitForSnapshot(id, isWaiting));
  EXPECT_EQ(at(call("parseDiagnostics", EncodableMap{{"taskId", id}}).map(), "paused"), EncodableValue(false));
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(at(call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map(), "downloadedBytes"),
            EncodableValue(int64_t{0}));
  EXPECT_FALSE(std::filesystem::exists(path("dl/Show/Show.S01E02.mkv")));

  expectUnseedReportsPaused(id);
}

// A file asked for on a torrent that was only parsed makes it a download of that file alone.
TEST_F(SwarmMetadataTest, AFileAskedForOnAParsedTorrentIsDownloadedAlone) {
  const std::string id = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}}).str("taskId");
  ASSERT_TRUE(call("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{20000}}}, 25000).ok);
  const int32_t wanted = seeder_->fileIndexOf("notes");
  // As the app starts a download of a torrent the engine holds: resume into the folder, then the file.
  ASSERT_TRUE(call("resumeTask", EncodableMap{{"taskId", id}, {"downloadPath", path("dl")}}).ok);
  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", wanted}, {"priority", int32_t{4}}}).ok);
  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000));
  EXPECT_TRUE(pumpUntil([&] { return swarm::fileMatches(path("dl/Show/notes"), "Show/notes", 3000); }, 5000));
  EXPECT_FALSE(std::filesystem::exists(path("dl/Show/Show.S01E02.mkv"))) << "a file nobody chose is never fetched";
  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(fileEntryOf(snap, wanted), "selected"), EncodableValue(true));
  EXPECT_EQ(at(fileEntryOf(snap, seeder_->fileIndexOf("Show.S01E02.mkv")), "selected"), EncodableValue(false));
}

TEST_F(SwarmMetadataTest, ResumingATaskWithoutMetadataResumesItsTorrent) {
  const std::string id = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  ASSERT_TRUE(call("pauseTask", EncodableMap{{"taskId", id}}).ok);
  const auto resumed = call("resumeTask", EncodableMap{{"taskId", id}, {"downloadPath", path("dl")}});
  ASSERT_TRUE(resumed.ok) << resumed.code;
  EXPECT_EQ(resumed.str("status"), "parsing");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已继续"));
  EXPECT_EQ(at(call("parseDiagnostics", EncodableMap{{"taskId", id}}).map(), "paused"), EncodableValue(false));
  expectUnseedReportsPaused(id);
}

TEST_F(SwarmMetadataTest, TheSameTorrentByItsOtherHashIsRefusedAndTheFirstTaskStays) {
  const std::string id = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}}).str("taskId");
  ASSERT_EQ(id, seeder_->infoHash());
  // The seeder's link names both hashes; without the v1 one it is a v2-only link to the same torrent.
  const std::string v2Only = std::regex_replace(seeder_->magnet(), std::regex("xt=urn:btih:[0-9a-f]{40}&"), "");
  ASSERT_NE(v2Only, seeder_->magnet());
  ASSERT_EQ(v2Only.find("xt=urn:btmh:1220"), v2Only.find("xt="));

  for (const char *method : {"addMagnet", "addTask"}) {
    SCOPED_TRACE(method);
    const auto refused = call(method, EncodableMap{{"magnet", v2Only}, {"downloadPath", path("dl")}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.code, "NATIVE_FAILURE");
    EXPECT_EQ(refused.message.rfind("加入下载引擎失败：", 0), 0u) << refused.message;
    EXPECT_GT(refused.message.size(), std::string("加入下载引擎失败：").size()) << "the library's reason follows";
    EXPECT_EQ(refused.details, EncodableValue(EncodableMap{{"method", method}, {"channel", "com.tmlq.ovra/torrent"}}));
  }
  // No second task steers the torrent; the first one is untouched and still gets its metadata.
  const std::string v2Id = v2Only.substr(v2Only.find("1220") + 4, 64);
  EXPECT_EQ(call("getTaskSnapshot", EncodableMap{{"taskId", v2Id}}).value, EncodableValue(EncodableMap{}));
  const auto meta = call("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{20000}}}, 25000);
  ASSERT_TRUE(meta.ok) << meta.code << " " << meta.message;
  // Once its metadata is in, the library checks the torrent's (empty) storage, which shows as "verifying"
  // for a moment before the task settles.
  EXPECT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("waiting"); }));
}

TEST_F(SwarmMetadataTest, WaitsTimeOutOnTheClockWhileOtherCallsAreServed) {
  const auto added = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}});
  const std::string id = added.str("taskId");
  auto shortWait = invoke("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{1000}}});
  auto defaultWait = invoke("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{0}}});
  auto doubleWait = invoke("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", 1500.7}});

  // Calls behind the waits are answered meanwhile.
  EXPECT_TRUE(call("getEngineStatus").ok);
  EXPECT_FALSE(shortWait->done);

  engineClock().advance(1001);
  ASSERT_TRUE(pumpUntil([&] { return shortWait->done; }, 3000));
  EXPECT_EQ(shortWait->code, "TORRENT_METADATA_TIMEOUT");
  EXPECT_EQ(shortWait->message, "等待 Metadata 超时");
  EXPECT_EQ(shortWait->details,
            EncodableValue(EncodableMap{{"method", "fetchMetadata"}, {"channel", "com.tmlq.ovra/torrent"}}));
  EXPECT_FALSE(doubleWait->done) << "1500.7 reads as 1500 ms";

  engineClock().advance(500);
  ASSERT_TRUE(pumpUntil([&] { return doubleWait->done; }, 3000));
  EXPECT_EQ(doubleWait->code, "TORRENT_METADATA_TIMEOUT");
  EXPECT_FALSE(defaultWait->done) << "0 means the 60 s default";

  engineClock().advance(60000);
  ASSERT_TRUE(pumpUntil([&] { return defaultWait->done; }, 3000));
  EXPECT_EQ(defaultWait->code, "TORRENT_METADATA_TIMEOUT");
}

TEST_F(SwarmMetadataTest, RemovingOrShuttingDownAnswersPendingWaits) {
  const std::string first = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  const std::string second = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  auto removedWait = invoke("fetchMetadata", EncodableMap{{"taskId", first}});
  auto shutdownWait = invoke("fetchMetadata", EncodableMap{{"taskId", second}});

  EXPECT_TRUE(call("removeTask", EncodableMap{{"taskId", first}}).ok);
  ASSERT_TRUE(pumpUntil([&] { return removedWait->done; }, 3000));
  EXPECT_EQ(removedWait->code, "TORRENT_NOT_FOUND");
  EXPECT_EQ(removedWait->message, "解析任务不存在");

  const auto down = call("shutdown", EncodableValue());
  EXPECT_TRUE(down.ok);
  EXPECT_TRUE(down.value.isNull());
  ASSERT_TRUE(shutdownWait->done) << "answered before the shutdown reply";
  EXPECT_EQ(shutdownWait->code, "TORRENT_ENGINE_UNAVAILABLE");
  EXPECT_EQ(shutdownWait->message, "下载引擎已关闭");

  // The next call makes a new, empty session.
  EXPECT_TRUE(call("getEngineStatus").ok);
  EXPECT_EQ(call("getTaskSnapshot", EncodableMap{{"taskId", second}}).value, EncodableValue(EncodableMap{}));
}

TEST_F(SwarmMetadataTest, HostShutdownStopsTheEngineWithoutHangingOnWaits) {
  const std::string id = call("addMagnet", EncodableMap{{"magnet", swarm::unservedMagnet()}}).str("taskId");
  auto wait = invoke("fetchMetadata", EncodableMap{{"taskId", id}});
  pumpUntil([] { return false; }, 200);
  // The engine answers the wait on its way out, but the window is going away: the reply is dropped
  // with the UI queue and nothing runs after the host is gone.
  stopHost();
  pumpUntil([] { return false; }, 100);
  EXPECT_FALSE(wait->done);
}

}  // namespace
}  // namespace ovra::torrent_test
