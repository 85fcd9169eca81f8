// Downloads end to end through the real engine and a loopback seeder: the scheduler starts files within
// the concurrency, the event sync completes rows from the engine's events and the disk.

#include "swarm_stack.h"

namespace ovra::downloads_test {
namespace {

constexpr qint64 kFile = 256 * 1024;

class DownloadsSwarmTest : public SwarmStackTest {};

TEST_F(DownloadsSwarmTest, ThreeOfFourFilesWithinAConcurrencyOfTwo) {
  makeSeeder({{"a.bin", kFile}, {"b.bin", kFile}, {"c.bin", kFile}, {"d.bin", kFile}}, 256 * 1024);
  openDatabase();
  seedRows({0, 1, 2});
  startStack(2);

  // The first start finds no torrent in the engine and adds it with its file; the second resumes it.
  const auto calls = relay_.calls();
  std::vector<std::string> methods;
  for (const RecordedCall& c : calls) {
    if (c.method == "resumeTask" || c.method == "addTask" || c.method == "setFilePriority") methods.push_back(c.method);
  }
  ASSERT_GE(methods.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 3),
            (std::vector<std::string>{"resumeTask", "addTask", "setFilePriority"}));
  EXPECT_EQ(relay_.callsOf("resumeTask").at(0).errorCode, "TORRENT_NOT_FOUND");
  EXPECT_EQ(relay_.callsOf("addTask").at(0).arguments["selectedFileIndexes"], (JsonMap{0}));
  EXPECT_EQ(relay_.callsOf("setFilePriority").at(0).arguments["priority"], 4);
  EXPECT_EQ(scheduler_->state().toString(), QStringLiteral("DownloadSchedulerState(running: 2/2, queued: 1, pauseReason: null)"));
  EXPECT_EQ(statusOf(taskId(2)), TaskStatus::waiting);

  ASSERT_TRUE(waitFor([&] {
    return statusOf(taskId(0)) == TaskStatus::completed && statusOf(taskId(1)) == TaskStatus::completed &&
           statusOf(taskId(2)) == TaskStatus::completed;
  })) << scheduler_->state().toString().toStdString();
  for (int i : {0, 1, 2}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(waitFor([&] { return fileOnDiskMatches(i); }, 5000));
    EXPECT_EQ(fileStatus(fileId(i)), QStringLiteral("completed"));
    const Task done = loadTask(taskId(i));
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_FALSE(done.errorCode.has_value());
  }
  EXPECT_FALSE(QFileInfo::exists(diskPathOf(3))) << "the fourth file is never fetched";
  EXPECT_EQ(tracked_->count(QStringLiteral("task_complete")), 3);
  QStringList reported = *reports_;
  reported.sort();
  EXPECT_EQ(reported, (QStringList{taskId(0), taskId(1), taskId(2)}));
}

}  // namespace
}  // namespace ovra::downloads_test
