// Download tasks end to end: storage move, selection, pause and resume, priorities, recheck, removal.
#include <filesystem>
#include <fstream>

#include "host/torrent/channel_fixture.h"
#include "support/engine/small_volume.h"
#include "support/swarm/loopback_swarm.h"

namespace ovra::torrent_test {
namespace {

namespace fs = std::filesystem;

// End-to-end tests of a download task, driven through channel calls against a seeder on the
// loopback network. The usual path is that a test starts the seeder, adds its magnet, pumps until
// an event or a snapshot shows the wanted state, then compares replies, snapshots and files on
// disk. The seeder has to exist before its magnet or file indexes are asked for. Task ids equal
// the torrent's info hash, so adding the same torrent twice in one test gives the same id and
// mixes the events of both rounds. Upload limits keep a transfer running long enough for a test to
// step in.
class SwarmDownloadTest : public ChannelFixture {
 protected:
  // The four files add up to 859,000 bytes, and many expected totals below are sums of these
  // sizes. A changed size has to be changed in those tests too.
  void makeSeeder(int uploadRateLimit = 0) {
    swarm::LoopbackSeeder::Options o;
    o.uploadRateLimit = uploadRateLimit;
    seeder_ = std::make_unique<swarm::LoopbackSeeder>(
        fs::path(path("swarm")), "Pack",
        std::vector<swarm::SwarmFile>{{"video/one.mkv", 600000}, {"b.txt", 50000}, {"c.bin", 200000}, {"d.srt", 9000}},
        o);
  }
  // The index comes from the seeder and not from the order of the list in makeSeeder, so a test
  // needs no knowledge of how the library numbers the files.
  int32_t idx(const std::string &rel) const { return seeder_->fileIndexOf(rel); }
  // "Pack" is the torrent's own name and becomes the top folder below the download path.
  fs::path onDisk(const std::string &folder, const std::string &rel) const {
    return fs::path(path(folder)) / "Pack" / rel;
  }
  // The expected content is derived from the name with its "Pack/" prefix, so the same key must be
  // used wherever a file is prepared by hand.
  bool fileDone(const std::string &folder, const std::string &rel, int64_t size) const {
    return swarm::fileMatches(onDisk(folder, rel), "Pack/" + rel, size);
  }
  // The library reports a piece once its hash passed, which can be a moment before its last block
  // is written out; a reader right after completion waits for the bytes.
  bool fileLands(const std::string &folder, const std::string &rel, int64_t size) const {
    // Gives up after 5 seconds and returns false, which the caller's expectation then reports.
    return pumpUntil([&] { return fileDone(folder, rel, size); }, 5000);
  }
  static bool statusIs(const EncodableMap &s, const char *word) { return s.at("status") == EncodableValue(word); }
  // Flattens the task's events to "type:message" in the order they were recorded, so that a test
  // can compare positions. Progress events are left out because their number depends on timing,
  // and a message that is not a string becomes "-".
  std::vector<std::string> stateMessages(const std::string &id) {
    std::vector<std::string> out;
    for (const auto &e : eventsOf(id)) {
      const auto &type = e.at("type").get<std::string>();
      if (type == "task_progress") continue;
      const auto &msg = e.at("message");
      out.push_back(type + ":" + (msg.is<std::string>() ? msg.get<std::string>() : std::string("-")));
    }
    return out;
  }
  // The snapshot status of the task's first event with this message.
  std::string statusOfEvent(const std::string &id, const std::string &message) {
    // A repeated message yields the status of its earliest event, and the fallback text makes a
    // failed comparison say that no event matched.
    for (const auto &e : eventsOf(id)) {
      if (e.at("message") == EncodableValue(message)) {
        return e.at("snapshot").get<EncodableMap>().at("status").get<std::string>();
      }
    }
    return "(no event)";
  }
  // Index of the first match, or -1 when the item is absent.
  static std::ptrdiff_t position(const std::vector<std::string> &list, const std::string &item) {
    auto it = std::find(list.begin(), list.end(), item);
    return it == list.end() ? -1 : it - list.begin();
  }

  // Being a member of the derived class, the seeder is destroyed before the members of the fixture
  // base.
  std::unique_ptr<swarm::LoopbackSeeder> seeder_;
};

TEST_F(SwarmDownloadTest, AddTaskDownloadsInItsFolderAndFetchesOnlyTheSelection) {
  // 800,000 selected bytes at 409,600 per second take about two seconds, longer than the
  // one-second spacing of progress events, so at least one of them is due before completion.
  makeSeeder(400 * 1024);
  // One index is passed as 32-bit and the other as 64-bit, and both have to be accepted. The given
  // taskId has no effect: the reply carries the info hash.
  const auto reply =
      call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                   {"downloadPath", path("dl/deeper")},
                                   {"selectedFileIndexes", EncodableList{idx("video/one.mkv"), int64_t{idx("c.bin")}}},
                                   {"taskId", "ignored"}});
  ASSERT_TRUE(reply.ok) << reply.message;
  const std::string id = reply.str("taskId");
  EXPECT_EQ(id, seeder_->infoHash());
  EXPECT_EQ(reply.str("status"), "parsing");
  EXPECT_TRUE(fs::is_directory(path("dl/deeper"))) << "the folder tree is created at once";

  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000));
  EXPECT_TRUE(fileLands("dl/deeper", "video/one.mkv", 600000));
  EXPECT_TRUE(fileLands("dl/deeper", "c.bin", 200000));
  EXPECT_FALSE(fs::exists(onDisk("dl/deeper", "b.txt"))) << "an unselected file never reaches the folder";
  EXPECT_FALSE(fs::exists(fs::path(path("metadata")) / "Pack" / "c.bin")) << "no data in the metadata folder";

  // The data needed no move, and the folder steps are reported all the same.
  const auto msgs = stateMessages(id);
  const auto added = position(msgs, "task_state_changed:下载任务已加入");
  const auto meta = position(msgs, "metadata_received:资源信息已获取");
  const auto moving = position(msgs, "task_state_changed:正在准备下载目录");
  const auto ready = position(msgs, "task_state_changed:下载目录已就绪");
  const auto done = position(msgs, "task_completed:下载完成");
  // Testing only the first position against zero is enough: each later one must be strictly
  // greater, so a missing message with its -1 breaks the chain.
  EXPECT_TRUE(added >= 0 && added < meta && meta < moving && moving < ready && ready < done)
      << ::testing::PrintToString(msgs);
  // Each event carries the snapshot of its own moment, so the status before and after the folder
  // step can still be read once the download is over.
  EXPECT_EQ(statusOfEvent(id, "正在准备下载目录"), "queued");
  EXPECT_EQ(statusOfEvent(id, "下载目录已就绪"), "downloading");
  EXPECT_GE(eventsOf(id, "task_progress").size(), 1u);

  // Completion is reported once, however many checks follow.
  pumpUntil([] { return false; }, 600);
  // The predicate above is never true, so the pump runs for its full 600 ms and a second
  // completion event would have time to show up.
  EXPECT_EQ(eventsOf(id, "task_completed").size(), 1u);

  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(snap, "status"), EncodableValue("completed"));
  EXPECT_EQ(at(snap, "progress"), EncodableValue(1.0));
  // A finished task reports a null remaining time, not zero.
  EXPECT_EQ(at(snap, "etaSeconds"), EncodableValue());
  // Totals count the selection only: 600,000 + 200,000, not the torrent's 859,000.
  EXPECT_EQ(at(snap, "totalBytes"), EncodableValue(int64_t{800000}));
  EXPECT_EQ(at(snap, "downloadedBytes"), EncodableValue(int64_t{800000}));
  const auto &video = fileEntryOf(snap, idx("video/one.mkv"));
  EXPECT_EQ(at(video, "localPath"), EncodableValue(onDisk("dl/deeper", "video/one.mkv").string()));
  EXPECT_EQ(at(video, "completed"), EncodableValue(true));
  // A selected file that was given no priority reports 4, and an unselected one reports 0.
  EXPECT_EQ(at(video, "priority"), EncodableValue(int32_t{4}));
  const auto &text = fileEntryOf(snap, idx("b.txt"));
  EXPECT_EQ(at(text, "selected"), EncodableValue(false));
  EXPECT_EQ(at(text, "priority"), EncodableValue(int32_t{0}));
  // An unselected file has an empty path instead of the place where it would have been written.
  EXPECT_EQ(at(text, "localPath"), EncodableValue(""));
}

TEST_F(SwarmDownloadTest, ASelectionOfMissingFilesGetsItsFolderReadyAndNeverCompletes) {
  makeSeeder();
  struct Case {
    const char *label;
    bool parsedFirst;  // the torrent was held for its metadata before: its data moves
  };
  const std::string id = seeder_->infoHash();
  // Both rounds use the same id, so the events of the first are still in the list during the
  // second. Counting them lets a round recognise its own folder-ready event, where a plain wait
  // could be met by the old one.
  auto readyEvents = [&] {
    std::size_t n = 0;
    for (const auto &e : eventsOf(id, "task_state_changed")) n += e.at("message") == EncodableValue("下载目录已就绪");
    return n;
  };
  for (const auto &c : {Case{"new torrent", false}, Case{"parsed torrent", true}}) {
    SCOPED_TRACE(c.label);
    const std::size_t readyBefore = readyEvents();
    // Fetching the metadata first means the torrent already exists when addTask names a download
    // folder, so this round covers the move and the other one a fresh add.
    if (c.parsedFirst) {
      ASSERT_TRUE(call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}}).ok);
      ASSERT_TRUE(call("fetchMetadata", EncodableMap{{"taskId", id}, {"timeoutMs", int32_t{20000}}}, 25000).ok);
    }
    const std::string folder = std::string("dl-") + (c.parsedFirst ? "parsed" : "new");
    // The torrent has four files, so index 99 matches none of them and the selection is explicit
    // but selects nothing.
    const auto added = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                    {"downloadPath", path(folder)},
                                                    {"selectedFileIndexes", EncodableList{int32_t{99}}}});
    ASSERT_TRUE(added.ok) << added.message;
    ASSERT_TRUE(pumpUntil([&] { return readyEvents() > readyBefore; }, 20000)) << "no folder-ready event";
    // With nothing left to fetch, a task could look finished at once. The half second gives a
    // wrong completion time to appear.
    pumpUntil([] { return false; }, 500);
    const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
    EXPECT_NE(at(snap, "status"), EncodableValue("completed"));
    EXPECT_TRUE(eventsOf(id, "task_completed").empty());
    for (const auto &f : seeder_->files()) EXPECT_FALSE(fs::exists(onDisk(folder, f.path))) << f.path;
    // Removing the task lets the next round add the same torrent as a new one.
    ASSERT_TRUE(call("removeTask", EncodableMap{{"taskId", id}}).ok);
  }
}

TEST_F(SwarmDownloadTest, PauseHoldsTheTaskAndResumeFinishesIt) {
  // At 153,600 bytes per second the 859,000 bytes need more than five seconds, which leaves room
  // to pause in the middle.
  makeSeeder(150 * 1024);
  const std::string id =
      call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("dl")}}).str("taskId");
  // Waiting for the first bytes makes sure the pause meets a running transfer and not the metadata
  // or folder steps.
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) {
    return s.at("status") == EncodableValue("downloading") && s.at("downloadedBytes").get<int64_t>() > 0;
  }));

  const auto paused = call("pauseTask", EncodableMap{{"taskId", id}});
  // The reply already shows the new status, while the matching event is waited for separately.
  EXPECT_EQ(paused.str("status"), "paused");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已暂停"));
  pumpUntil([] { return false; }, 400);
  // Read 400 ms after the pause event, so a task that slipped back to downloading or finished from
  // data under way would be noticed.
  const auto held = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(held, "status"), EncodableValue("paused"));
  EXPECT_LT(at(held, "progress").get<double>(), 1.0);
  EXPECT_EQ(at(held, "speed"), EncodableValue(int64_t{0}));

  const auto resumed = call("resumeTask", EncodableMap{{"taskId", id}});
  EXPECT_EQ(resumed.str("status"), "downloading");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "任务已继续"));
  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000));
  for (const auto &f : seeder_->files()) EXPECT_TRUE(fileLands("dl", f.path, f.size)) << f.path;

  // Progress events are throttled to one per second of the engine's clock. The throttle reads the
  // clock once per check while the stamp is read when the event is built, so allow a few ms.
  const auto progress = eventsOf(id, "task_progress");
  // Starts at the second event because each is compared with the one before it. With fewer than
  // two events there is no pair to check, and the pause can only widen a gap.
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].at("occurredAt").get<int64_t>() - progress[i - 1].at("occurredAt").get<int64_t>(), 990);
  }
}

TEST_F(SwarmDownloadTest, AnEmptiedExplicitSelectionFetchesNothing) {
  makeSeeder();
  // Giving the list at all makes the selection explicit, which the later steps rely on: an
  // explicit selection may become empty without turning into "all files".
  const std::string id = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                      {"downloadPath", path("dl")},
                                                      {"selectedFileIndexes", EncodableList{idx("d.srt")}}})
                             .str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", 30000));

  // Index checks come before anything changes.
  struct BadIndex {
    const char *label;
    EncodableMap args;
    std::string message;
  };
  // Valid indexes run from 0 to the file count minus one, so the count itself is the first value
  // out of range. A missing index is refused with the same message as a bad one.
  const std::vector<BadIndex> bad = {
      {"no file index", EncodableMap{{"taskId", id}}, "文件序号无效"},
      {"index equal to the library's file count",
       EncodableMap{{"taskId", id}, {"fileIndex", seeder_->libraryFileCount()}}, "文件序号无效"},
      {"negative index", EncodableMap{{"taskId", id}, {"fileIndex", int32_t{-3}}}, "文件序号无效"},
  };
  for (const auto &c : bad) {
    SCOPED_TRACE(c.label);
    const auto out = call("setFilePriority", c.args);
    EXPECT_EQ(out.code, "INVALID_ARGUMENT");
    EXPECT_EQ(out.message, c.message);
  }
  // 859,000 bytes would need pieces of under 9 bytes to reach piece 100,000, so this index is out
  // of range.
  const auto piece = call("setPiecePriority", EncodableMap{{"taskId", id}, {"pieceIndex", int32_t{100000}}});
  EXPECT_EQ(piece.message, "片段序号无效");

  // Deselecting the only chosen file leaves an explicit, empty selection: resuming must not fetch the rest.
  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx("d.srt")}, {"priority", int32_t{0}}}).ok);
  // Read before the resume, so it shows the effect of the priority change alone.
  const auto afterDeselect = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  for (const auto &f : seeder_->files()) {
    EXPECT_EQ(at(fileEntryOf(afterDeselect, idx(f.path)), "selected"), EncodableValue(false)) << f.path;
  }
  ASSERT_TRUE(call("resumeTask", EncodableMap{{"taskId", id}}).ok);
  pumpUntil([] { return false; }, 1200);
  // The 1.2 seconds above give a resume that wrongly fell back to all files the time to create
  // these two.
  EXPECT_FALSE(fs::exists(onDisk("dl", "video/one.mkv")));
  EXPECT_FALSE(fs::exists(onDisk("dl", "b.txt")));

  // A priority above the library's scale is recorded as given (the library gets 7) and selects the file.
  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx("b.txt")}, {"priority", int32_t{9}}}).ok);
  // getFiles reports the priority as recorded, so 9 comes back and not the limited 7.
  const auto files = call("getFiles", EncodableMap{{"taskId", id}}).map();
  for (const auto &f : at(files, "files").get<EncodableList>()) {
    const auto &m = f.get<EncodableMap>();
    if (m.at("fileIndex") == EncodableValue(idx("b.txt"))) {
      EXPECT_EQ(m.at("priority"), EncodableValue(int32_t{9}));
    }
  }
  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(fileEntryOf(snap, idx("b.txt")), "selected"), EncodableValue(true));
  // Raising one file in an explicit selection adds just that file, and the others stay out.
  EXPECT_EQ(at(fileEntryOf(snap, idx("video/one.mkv")), "selected"), EncodableValue(false));
  EXPECT_FALSE(fs::exists(onDisk("dl", "video/one.mkv")));

  // Piece priority: the event quotes the call's numbers unlimited.
  ASSERT_TRUE(
      call("setPiecePriority", EncodableMap{{"taskId", id}, {"pieceIndex", int32_t{3}}, {"priority", int32_t{7}}}).ok);
  ASSERT_TRUE(waitForEvent(id, "piece_priority_applied", "片段 3 优先级已更新为 7"));
  ASSERT_TRUE(
      call("setPiecePriority", EncodableMap{{"taskId", id}, {"pieceIndex", int32_t{2}}, {"priority", int32_t{12}}}).ok);
  // 12 is above the library's scale and still appears unchanged in the message.
  ASSERT_TRUE(waitForEvent(id, "piece_priority_applied", "片段 2 优先级已更新为 12"));

  // Limits, re-announces: accepted on a live torrent, both nudges answer the same status reply. The
  // task is still fetching b.txt and the raised pieces, so its status word may move between the calls.
  EXPECT_TRUE(call("setTransferLimits", EncodableMap{{"taskId", id}, {"downloadLimitBytesPerSecond", int32_t{-5}}}).ok);
  const auto boost = call("boostTransfer", EncodableMap{{"taskId", id}});
  const auto force = call("forceReannounce", EncodableMap{{"taskId", id}});
  ASSERT_TRUE(boost.ok);
  ASSERT_TRUE(force.ok);
  // Takes the map by value, so erasing the status leaves the reply intact and the same reply can
  // be compared twice. The status must still be there as a string before it is dropped.
  auto withoutStatus = [](EncodableMap m) {
    EXPECT_TRUE(at(m, "status").is<std::string>());
    m.erase("status");
    return m;
  };
  EXPECT_EQ(withoutStatus(boost.map()), withoutStatus(force.map()));
  // Without the status exactly two entries remain, both holding the info hash.
  EXPECT_EQ(withoutStatus(boost.map()), (EncodableMap{{"taskId", id}, {"infoHash", id}}));
}

TEST_F(SwarmDownloadTest, PriorityZeroOnAnImplicitSelectionKeepsTheOtherFiles) {
  // The limit stretches the download over several seconds, so c.bin is dropped while it is still
  // incomplete.
  makeSeeder(150 * 1024);
  // No index list is given, so the selection is implicit and covers every file. Dropping one must
  // turn it into "all but that one" and not into an empty list.
  const std::string id =
      call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("dl")}}).str("taskId");
  ASSERT_TRUE(waitForEvent(id, "metadata_received"));
  ASSERT_TRUE(
      call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx("c.bin")}, {"priority", int32_t{0}}}).ok);
  const auto snap = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  for (const auto &f : seeder_->files()) {
    EXPECT_EQ(at(fileEntryOf(snap, idx(f.path)), "selected"), EncodableValue(f.path != "c.bin")) << f.path;
  }
  // 659,000 bytes: the 200,000 of c.bin leave the total as soon as the file is dropped.
  EXPECT_EQ(at(snap, "totalBytes"), EncodableValue(int64_t{600000 + 50000 + 9000}));
  // Completion no longer waits for the dropped file.
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", 30000));
  EXPECT_TRUE(fileLands("dl", "video/one.mkv", 600000));
  const auto done = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  // Less than the full size, but not necessarily zero: pieces fetched before the change, or shared
  // with a neighbouring file, still count for c.bin.
  EXPECT_LT(at(fileEntryOf(done, idx("c.bin")), "downloadedBytes").get<int64_t>(), 200000);
}

// The app starts a download file by file (each row resumes the torrent and selects its file) and pauses one
// file at a time: changes of the selection come in quick runs, each of them a job of the library's disk
// thread, the first ones behind the move into the download folder. Whatever order those jobs end in, the
// task ends with the last selection: the file still chosen completes.
TEST_F(SwarmDownloadTest, AQuickRunOfSelectionChangesEndsWithTheLastSelection) {
  makeSeeder(200 * 1024);
  // Added by addMagnet without a download folder. The folder arrives with the first resume, so
  // that call is the one that starts the move.
  const std::string id = call("addMagnet", EncodableMap{{"magnet", seeder_->magnet()}}).str("taskId");
  ASSERT_TRUE(waitForEvent(id, "metadata_received"));
  const auto prio = [&](const char *file, int32_t p) {
    return call("setFilePriority", EncodableMap{{"taskId", id}, {"fileIndex", idx(file)}, {"priority", p}}).ok;
  };
  // Each resume names the same folder, as the first one does, so the later calls must cope with a
  // move that may still be running.
  const auto resume = [&] { return call("resumeTask", EncodableMap{{"taskId", id}, {"downloadPath", path("dl")}}).ok; };
  ASSERT_TRUE(resume());
  // The chosen files grow to one.mkv, then d.srt as well, then c.bin as well. The two zero
  // priorities further down take one.mkv and c.bin out again and leave d.srt alone.
  ASSERT_TRUE(prio("video/one.mkv", 4));
  ASSERT_TRUE(resume());
  ASSERT_TRUE(prio("d.srt", 4));
  ASSERT_TRUE(resume());
  ASSERT_TRUE(prio("c.bin", 4));
  // Holding back the deselection until bytes have arrived makes it meet a transfer in progress.
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("downloadedBytes").get<int64_t>() > 0; }));
  ASSERT_TRUE(prio("video/one.mkv", 0));
  ASSERT_TRUE(prio("c.bin", 0));

  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000)) << "the file chosen last never completed";
  EXPECT_TRUE(fileLands("dl", "d.srt", 9000));
  const auto done = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  // Only the 9,000 bytes of d.srt count, so neither dropped file is left in the final selection.
  EXPECT_EQ(at(done, "totalBytes"), EncodableValue(int64_t{9000}));
}

TEST_F(SwarmDownloadTest, RecheckFindsACorruptedFileAndItIsFetchedAgain) {
  makeSeeder();
  const std::string id = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                      {"downloadPath", path("dl")},
                                                      {"selectedFileIndexes", EncodableList{idx("c.bin")}}})
                             .str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "", 30000));
  // The file must be fully written before it is damaged, or a block written late could cover the
  // junk with good data again.
  ASSERT_TRUE(fileLands("dl", "c.bin", 200000));
  {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // empty the file. The block closes the stream, so the junk is on disk before the check below.
    std::fstream f(onDisk("dl", "c.bin"), std::ios::in | std::ios::out | std::ios::binary);
    // Bytes 70,000 to 74,999 are overwritten, well inside the 200,000, so the size stays right and
    // only hashing can reveal the damage.
    f.seekp(70000);
    const std::string junk(5000, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // Proves that the damage is visible, without which the later wait would succeed at once.
  ASSERT_FALSE(fileDone("dl", "c.bin", 200000));

  const auto reply = call("recheckTask", EncodableMap{{"taskId", id}});
  EXPECT_EQ(reply.str("status"), "verifying");
  ASSERT_TRUE(waitForEvent(id, "task_state_changed", "正在校验本地数据"));
  ASSERT_TRUE(pumpUntil([&] { return fileDone("dl", "c.bin", 200000); }, 30000)) << "the bad pieces are fetched again";
  // The file can match on disk before the task has gone from verifying and fetching back to
  // completed, so the status gets its own wait.
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return statusIs(s, "completed"); }));
  // Finishing again after a recheck adds no second completion event.
  EXPECT_EQ(eventsOf(id, "task_completed").size(), 1u);
}

TEST_F(SwarmDownloadTest, DataAlreadyInTheFolderIsFoundByTheFirstCheck) {
  // A seeder this slow would need minutes for the file: finishing at once means the check found it.
  makeSeeder(2 * 1024);
  // An output stream does not create folders, so the "Pack" folder must exist first.
  fs::create_directories(onDisk("dl", "c.bin").parent_path());
  {
    std::ofstream out(onDisk("dl", "c.bin"), std::ios::binary);
    // The same key and size as in fileDone, so these are exactly the bytes the torrent expects.
    out << swarm::contentFor("Pack/c.bin", 200000);
  }
  const std::string id = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                      {"downloadPath", path("dl")},
                                                      {"selectedFileIndexes", EncodableList{idx("c.bin")}}})
                             .str("taskId");
  // At 2,048 bytes per second the 200,000 bytes would take about 98 seconds, far beyond the 20
  // allowed here.
  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 20000));
  EXPECT_TRUE(fileDone("dl", "c.bin", 200000));
}

TEST_F(SwarmDownloadTest, ALibraryErrorFailsTheTaskAndResumeRecoversIt) {
  makeSeeder();
  // A folder where the chosen file must be written: the library cannot write it and stops the torrent.
  const fs::path blocker = onDisk("dl", "b.txt");
  // The entry inside creates b.txt as a folder that is not empty, so it can be neither opened as a
  // file nor removed like an empty folder.
  fs::create_directories(blocker / "in-the-way");
  const std::string id = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                      {"downloadPath", path("dl")},
                                                      {"selectedFileIndexes", EncodableList{idx("b.txt")}}})
                             .str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_failed", "", 30000));
  const auto failed = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(failed, "status"), EncodableValue("failed"));
  EXPECT_EQ(at(failed, "errorCode"), EncodableValue("TORRENT_TASK_FAILED"));
  ASSERT_TRUE(at(failed, "errorMessage").is<std::string>());
  EXPECT_FALSE(at(failed, "errorMessage").get<std::string>().empty());
  const auto failedEvent = eventsOf(id, "task_failed").front();
  // The event and the snapshot must tell the same reason, whatever wording the library gives.
  EXPECT_EQ(failedEvent.at("message"), at(failed, "errorMessage"));

  // Once the way is clear, resuming clears the library's error and the download finishes.
  fs::remove_all(blocker);
  // No download path is passed, so the task has to go on in the folder it already has.
  const auto resumed = call("resumeTask", EncodableMap{{"taskId", id}});
  EXPECT_EQ(resumed.str("status"), "downloading");
  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000));
  EXPECT_TRUE(fileLands("dl", "b.txt", 50000));
  const auto done = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  // Both error fields return to null and do not keep the text of the failure that was overcome.
  EXPECT_TRUE(at(done, "errorCode").isNull());
  EXPECT_TRUE(at(done, "errorMessage").isNull());
}

TEST_F(SwarmDownloadTest, AFullDiskFailsTheTaskAndResumeFinishesItOnceThereIsRoom) {
  // A real volume of 1,048,576 bytes makes writes fail for lack of space without filling the
  // machine's own disk.
  testing::SmallVolume volume(path("small"), "1m");
  if (!volume.mounted()) {
    GTEST_SKIP() << "cannot mount a small tmpfs for the download folder (" << volume.error() << "); run as root";
  }
  makeSeeder();
  // What is left next to the filler holds less than the torrent's 859,000 bytes.
  const fs::path filler = fs::path(path("small")) / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    // The filler takes 716,800 bytes, which leaves at most 331,776 for the download.
    out << std::string(700 * 1024, 'x');
    ASSERT_TRUE(out.good());
  }
  const std::string id =
      call("addTask", EncodableMap{{"magnet", seeder_->magnet()}, {"downloadPath", path("small/dl")}}).str("taskId");
  ASSERT_TRUE(waitForEvent(id, "task_failed", "", 30000)) << "a download that cannot write stays running";
  // Running out of space has a fixed message of its own, so it can be compared exactly, unlike the
  // library error in the test before.
  EXPECT_EQ(eventsOf(id, "task_failed").front().at("message"), EncodableValue("磁盘空间不足"));
  // The speed may fall to zero only after the failure event, and the snapshot read next should
  // describe a torrent that has stopped.
  ASSERT_TRUE(waitForSnapshot(id, [](const EncodableMap &s) { return s.at("speed") == EncodableValue(int64_t{0}); }));
  const auto failed = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_EQ(at(failed, "status"), EncodableValue("failed"));
  EXPECT_EQ(at(failed, "errorCode"), EncodableValue("TORRENT_TASK_FAILED"));
  EXPECT_EQ(at(failed, "errorMessage"), EncodableValue("磁盘空间不足"));
  const int64_t kept = at(failed, "downloadedBytes").get<int64_t>();
  // Some pieces fit before the volume was full, which gives the resume something to build on.
  EXPECT_GT(kept, 0);
  // Several blocks may fail to be written, yet the failure is reported once.
  EXPECT_EQ(eventsOf(id, "task_failed").size(), 1u);

  // Room again: resuming goes on from the pieces it has and finishes.
  fs::remove(filler);
  // Without the filler the volume has room for all 859,000 bytes.
  const auto resumed = call("resumeTask", EncodableMap{{"taskId", id}});
  EXPECT_EQ(resumed.str("status"), "downloading");
  const auto after = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  // A resume that threw the data away and began again would show a smaller number here than
  // before.
  EXPECT_GE(at(after, "downloadedBytes").get<int64_t>(), kept) << "verified pieces are kept";
  ASSERT_TRUE(waitForEvent(id, "task_completed", "下载完成", 30000));
  for (const auto &f : seeder_->files()) EXPECT_TRUE(fileLands("small/dl", f.path, f.size)) << f.path;
  const auto done = call("getTaskSnapshot", EncodableMap{{"taskId", id}}).map();
  EXPECT_TRUE(at(done, "errorCode").isNull());
}

TEST_F(SwarmDownloadTest, RemoveKeepsOrDeletesTheFiles) {
  makeSeeder();
  struct RemoveCase {
    const char *folder;
    bool deleteFiles;
  };
  // Both rounds use the same torrent in different folders, so the second also shows that a removed
  // task can be added again.
  for (const auto &c : {RemoveCase{"keep", false}, RemoveCase{"drop", true}}) {
    SCOPED_TRACE(c.folder);
    const std::string id = call("addTask", EncodableMap{{"magnet", seeder_->magnet()},
                                                        {"downloadPath", path(c.folder)},
                                                        {"selectedFileIndexes", EncodableList{idx("b.txt")}}})
                               .str("taskId");
    // Waits on the snapshot and not on the completion event, because the event of the first round
    // carries the same id and could satisfy the second round too early.
    ASSERT_TRUE(waitForSnapshot(
        id, [](const EncodableMap &s) { return statusIs(s, "completed"); }, 30000));
    const auto removed = call("removeTask", EncodableMap{{"taskId", id}, {"deleteFiles", c.deleteFiles}});
    EXPECT_TRUE(removed.ok);
    EXPECT_TRUE(removed.value.isNull());
    // Asking for a removed task answers with an empty map and not with an error.
    EXPECT_EQ(call("getTaskSnapshot", EncodableMap{{"taskId", id}}).value, EncodableValue(EncodableMap{}));
    if (c.deleteFiles) {
      // The reply can arrive before the files are gone, so their disappearance is polled for.
      EXPECT_TRUE(pumpUntil([&] { return !fs::exists(onDisk(c.folder, "b.txt")); }, 10000));
    } else {
      // Deletion may lag behind the reply, so the kept file is checked after 300 ms, when a wrong
      // deletion has had time to happen.
      pumpUntil([] { return false; }, 300);
      EXPECT_TRUE(fileLands(c.folder, "b.txt", 50000));
    }
  }
}

}  // namespace
}  // namespace ovra::torrent_test
