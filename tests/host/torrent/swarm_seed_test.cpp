// Share tasks: an engine that downloaded a torrent offers it back; a bare leecher proves it.
#include <filesystem>

#include "host/torrent/channel_fixture.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

namespace fs = std::filesystem;

// Every test starts with a loopback seeder offering four files in one torrent and with an engine
// whose listening port is known. The first test drops the seeder halfway, so what is needed after
// that point has to be held outside it.
class SwarmSeedTest : public ChannelFixture {
 protected:
  void SetUp() override {
    ChannelFixture::SetUp();
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(
        fs::path(path("swarm")), "Share",
        std::vector<swarm::SwarmFile>{{"a.mkv", 300000}, {"b.txt", 40000}, {"c.bin", 120000}, {"d.srt", 7000}});
    // A copy, not a view into the seeder: allFilesIn() still needs names and sizes after seeder_
    // has been reset.
    files_ = seeder_->files();
    // The leecher must reach this engine: its session logs the port it listens on.
    EXPECT_TRUE(call("getEngineStatus").ok);
    enginePort_ = listeningPort();
    // A fatal failure in SetUp skips the test body, so no test builds a magnet naming a port that
    // nobody listens on.
    ASSERT_GT(enginePort_, 0);
  }
  // Asks the live seeder, so neither this nor shareAll() may be called once seeder_ is reset.
  int32_t idx(const std::string &rel) const { return seeder_->fileIndexOf(rel); }
  // seedTask arguments offering every file (built entry by entry; GCC 12 at -O2 warns falsely on
  // nested initializer lists of variants).
  EncodableMap shareAll(const std::string &folder) const {
    EncodableList indexes;
    for (const auto &f : seeder_->files()) indexes.emplace_back(idx(f.path));
    EncodableMap args;
    args.emplace("magnet", seeder_->magnet());
    args.emplace("downloadPath", path(folder));
    args.emplace("selectedFileIndexes", std::move(indexes));
    return args;
  }
  // Selects no files explicitly and blocks until the task completes. A timeout is recorded as a
  // failure, but the id is returned all the same, so the caller runs on.
  std::string download(const std::string &folder) {
    const std::string id =
        call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path(folder)}}).str("taskId");
    EXPECT_TRUE(waitForEvent(id, "task_completed", "", 30000));
    return id;
  }
  // The torrent's own folder "Share" sits below the root: for "dl2", a.mkv is looked up as
  // dl2/Share/a.mkv with 300000 bytes. The first mismatch ends the check.
  bool allFilesIn(const fs::path &root) {
    for (const auto &f : files_) {
      if (!swarm::fileMatches(root / "Share" / f.path, "Share/" + f.path, f.size)) return false;
    }
    return true;
  }

  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
  std::vector<swarm::SwarmFile> files_;
  int enginePort_ = 0;
};

TEST_F(SwarmSeedTest, ACompletedDownloadIsSharedUntilUnseeded) {
  const std::string id = download("dl");
  // Built while the seeder still exists; the leecher uses it later, when seeder_ is null.
  const std::string magnetViaEngine = seeder_->magnetWithPeer(enginePort_);
  const auto reply = call("seedTask", shareAll("dl"));
  ASSERT_TRUE(reply.ok) << reply.message;
  // The reply depends on what the engine knows: a torrent already complete in this same folder
  // gives "waiting", an unknown one "parsing", and a known one in another folder "queued". The
  // other two tests cover those.
  EXPECT_EQ(reply.str("status"), "waiting");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已进入分享模式"));
  const auto diag = call("parseDiagnostics", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(diag, "seedOnly"), EncodableValue(true));

  // With the original seeder gone, the engine is the only source.
  seeder_.reset();
  swarm::LoopbackLeecher leecher;
  ASSERT_TRUE(leecher.download(magnetViaEngine, path("leech"), 30000));
  // Polled rather than checked once, so the result does not hang on the files being complete on
  // disk the moment download() returns.
  EXPECT_TRUE(pumpUntil([&] { return allFilesIn(path("leech")); }, 5000));

  const auto unseed = call("unseedTask", EncodableMap{{"taskId", id}});
  EXPECT_TRUE(unseed.ok);
  EXPECT_TRUE(unseed.value.isNull());
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已停止分享"));
  for (const auto &e : eventsOf(id, "task_state_changed")) {
    const auto &m = e.at("message");
    // The type test guards get(), so an event whose message is not a string is passed over. The
    // check below wants the snapshot key absent, not merely null.
    if (m.is<std::string>() && m.get<std::string>() == "任务已停止分享") {
      EXPECT_EQ(e.count("snapshot"), 0u) << "the only event without a snapshot";
    }
  }
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("paused"); }));
  EXPECT_EQ(at(call("parseDiagnostics", EncodableMap{{"taskId", id}}).map(), "seedOnly"), EncodableValue(false));
}

TEST_F(SwarmSeedTest, ANewShareLivesInTheGivenFolderAndOffersOnlyItsSelection) {
  // Copies the contents of the data root, so the files land in share/Share/, where the localPath
  // check at the end expects them.
  fs::copy(seeder_->dataRoot(), path("share"), fs::copy_options::recursive);
  const auto reply = call("seedTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                   {"downloadPath", path("share")},
                                                   {"selectedFileIndexes", EncodableList{idx("a.mkv"), idx("c.bin")}}});
  ASSERT_TRUE(reply.ok) << reply.message;
  EXPECT_EQ(reply.str("status"), "parsing");
  const std::string id = reply.str("taskId");
  ASSERT_TRUE(waitForEvent(id, "metadata_received"));
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("waiting"); }));
  // Taken only after "waiting" was seen, so a move made while the share was starting would be in
  // the list.
  const auto events = eventsOf(id);
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const EncodableMap &e) {
    return e.at("message") == EncodableValue("正在准备下载目录");
  })) << "no storage move for a share added in its own folder";

  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  struct Row {
    std::string file;
    bool selected;
    int32_t priority;
  };
  // Unselected files keep their entry in the snapshot, with priority 0; the selected ones get 4.
  for (const auto &r : {Row{"a.mkv", true, 4}, Row{"b.txt", false, 0}, Row{"c.bin", true, 4}, Row{"d.srt", false, 0}}) {
    SCOPED_TRACE(r.file);
    const auto &f = fileEntryOf(snap, idx(r.file));
    EXPECT_EQ(at(f, "selected"), EncodableValue(r.selected));
    EXPECT_EQ(at(f, "priority"), EncodableValue(r.priority));
  }
  // The library verified what lies in the folder; the selected files count as present.
  ASSERT_TRUE(waitForSnapshot(
      id, [&](const EncodableMap &s) { return fileEntryOf(s, idx("c.bin")).at("completed") == EncodableValue(true); }));
  EXPECT_EQ(at(fileEntryOf(call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map(), idx("c.bin")), "localPath"),
            EncodableValue((fs::path(path("share")) / "Share" / "c.bin").string()));
}

TEST_F(SwarmSeedTest, SharingFromAnotherFolderMovesTheData) {
  const std::string id = download("dl1");
  fs::create_directories(path("dl2"));
  // Same torrent, different folder: the task keeps its id, and two state messages frame the move,
  // one when it begins and one when the folder is ready. Only the new folder is checked
  // afterwards, not what remains in dl1.
  const auto reply = call("seedTask", shareAll("dl2"));
  EXPECT_EQ(reply.str("status"), "queued");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "正在准备下载目录"));
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "分享目录已就绪", 20000));
  EXPECT_TRUE(pumpUntil([&] { return allFilesIn(path("dl2")); }, 5000));
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("status") == EncodableValue("waiting"); }));
}

}  // namespace
}  // namespace ovra::torrent_test
