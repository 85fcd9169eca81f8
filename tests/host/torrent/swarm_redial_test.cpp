// Peers a task already knew are dialled again when it needs them, however long the library's reconnect
// time: after the move into the download folder and when a file is chosen again after completion.
#include <filesystem>

#include "host/torrent/channel_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

namespace fs = std::filesystem;

// Production peer settings: forced outgoing encryption and the library's own reconnect time (a minute).
// The seeder is reachable only through the link's x.pe entry: no tracker, no DHT, no local discovery.
class SwarmRedialTest : public ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    startHost(productionPeerOptions());
    listen();
  }
  EngineOptions productionPeerOptions() const {
    auto options = loopbackOptions();
    options.minReconnectSeconds = 0;
    options.allowMultipleConnectionsPerIp = false;
    return options;
  }
  void makeSeeder(int uploadRateLimit = 0) {
    swarm::LoopbackSeeder::Options seederOptions;
    seederOptions.dialsPeers = false;
    seederOptions.uploadRateLimit = uploadRateLimit;
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(
        fs::path(path("swarm")), "Pack",
        std::vector<swarm::SwarmFile>{{"a.mkv", 400000}, {"b.srt", 30000}, {"c.bin", 150000}}, seederOptions);
  }
  int32_t idx(const std::string &rel) const { return seeder_->fileIndexOf(rel); }
  bool landed(const std::string &rel, int64_t size) const {
    return swarm::fileMatches(fs::path(path("dl")) / "Pack" / rel, "Pack/" + rel, size);
  }

  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
};

// Both waits sit far below the library's minute: a task that waits it out fails here.
constexpr int kWithoutIdleMs = 15000;

TEST_F(SwarmRedialTest, TheLinksPeerIsDialledAgainAfterTheMoveAndForANewSelection) {
  makeSeeder();
  const auto added = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                  {"downloadPath", path("dl")},
                                                  {"selectedFileIndexes", EncodableList{idx("a.mkv")}}});
  ASSERT_TRUE(added.ok) << added.message;
  const std::string id = added.str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", kWithoutIdleMs)) << "the task idled after the move";
  EXPECT_TRUE(pumpUntil([&] { return landed("a.mkv", 400000); }, 5000));
  EXPECT_FALSE(fs::exists(fs::path(path("dl")) / "Pack" / "c.bin"));

  // The seeder was let go when the task completed; choosing another file must bring it back.
  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx("c.bin")}, {"priority", int32_t{4}}}).ok);
  EXPECT_TRUE(pumpUntil([&] { return landed("c.bin", 150000); }, kWithoutIdleMs))
      << "a file chosen after completion was never fetched";
  EXPECT_TRUE(waitForSnapshot(
      id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("completed"); }, 5000));
  EXPECT_FALSE(fs::exists(fs::path(path("dl")) / "Pack" / "b.srt"));
}

// Files are fetched one after another as the app's queue frees a slot: with uTP switched on, as the app
// does for unlimited downloads, and a seed that answers TCP only. The seed that served the first file is
// still connected when the next one is chosen, so nothing has to be dialled again.
TEST_F(SwarmRedialTest, AFinishedSelectionKeepsItsSeedForTheNextFile) {
  makeSeeder();
  ASSERT_TRUE(call("setPeerTransportUtp", EncodableMap{{"utpEnabled", true}}).ok);
  const auto added = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                  {"downloadPath", path("dl")},
                                                  {"selectedFileIndexes", EncodableList{idx("b.srt")}}});
  ASSERT_TRUE(added.ok) << added.message;
  const std::string id = added.str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", kWithoutIdleMs));
  // Long enough for the library to have let a seed go on finishing, and for the engine's checks to see it.
  pumpUntil([] { return false; }, 1500);
  EXPECT_EQ(at(call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map(), "activeSeeds"), EncodableValue(int32_t{1}))
      << "the seed was let go when the selection finished";

  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx("c.bin")}, {"priority", int32_t{4}}}).ok);
  EXPECT_TRUE(pumpUntil([&] { return landed("c.bin", 150000); }, kWithoutIdleMs));
  EXPECT_TRUE(landed("b.srt", 30000));
  EXPECT_FALSE(fs::exists(fs::path(path("dl")) / "Pack" / "a.mkv"));
}

// The app's own order: the link is parsed first (the metadata-only phase finishes and lets its seed go),
// the download is asked for later, and the user pauses and resumes it midway.
TEST_F(SwarmRedialTest, TheMetadataPeerServesADownloadAskedForLaterAndAfterAPause) {
  makeSeeder(300 * 1024);
  const std::string id = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}}).str("taskId");
  ASSERT_TRUE(
      call("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{kWithoutIdleMs}}}, kWithoutIdleMs).ok);
  pumpUntil([] { return false; }, 300);

  ASSERT_TRUE(call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("dl")}}).ok);
  ASSERT_TRUE(waitForSnapshot(
      id, [](const EncodableMap &s) { return s.at("downloadedBytes").get<int64_t>() > 0; }, kWithoutIdleMs))
      << "the task idled after the move";
  ASSERT_EQ(call("pauseTask", EncodableMap{{"taskId", id}}).str("status"), "paused");
  pumpUntil([] { return false; }, 300);
  ASSERT_TRUE(call("resumeTask", EncodableMap{{"taskId", id}}).ok);
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", kWithoutIdleMs)) << "the task idled after the pause";
  for (const auto &f : seeder_->files()) EXPECT_TRUE(pumpUntil([&] { return landed(f.path, f.size); }, 5000)) << f.path;
}

// After a restart the link a download comes back with may name no peer at all (the list synced from the
// service keeps only trackers). The peers the torrent reached in the earlier session are dialled then.
TEST_F(SwarmRedialTest, PeersReachedBeforeARestartAreDialledForALinkWithoutPeers) {
  makeSeeder();
  const auto added = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                  {"downloadPath", path("dl")},
                                                  {"selectedFileIndexes", EncodableList{idx("b.srt")}}});
  ASSERT_TRUE(added.ok) << added.message;
  const std::string id = added.str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", kWithoutIdleMs));

  // A new engine on the same per-user folder, as after closing and starting the program again.
  cancelListen();
  stopHost();
  startHost(productionPeerOptions());
  listen();
  const std::string bareLink = "magnet:?xt=urn:btih:" + seeder_->infoHash() + "&dn=Pack";
  const auto again = call("addTask", EncodableMap{{"magnet", bareLink},
                                                  {"downloadPath", path("dl")},
                                                  {"selectedFileIndexes", EncodableList{idx("c.bin")}}});
  ASSERT_TRUE(again.ok) << again.message;
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", kWithoutIdleMs)) << "the seeder was never dialled again";
  EXPECT_TRUE(pumpUntil([&] { return landed("c.bin", 150000) && landed("b.srt", 30000); }, 5000));
}

}  // namespace
}  // namespace ovra::torrent_test
