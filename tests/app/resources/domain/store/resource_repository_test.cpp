// The read side of the resource store: lists, details and what they ask of the sync.
#include "app/resources/resources_test_fixture.h"

namespace ovra::restest {
namespace {

// Reads the store through the repository and counts the list requests that reach the test service,
// so each test sees both what a read returns and whether it caused a sync. The tests move the
// fixture's clock past the one-minute pause between pulls and use delayed replies to hold a sync
// open while another call is made. Other tests cover access without a user, details completed from
// the service, and download states worked out from task and local file rows. Most of them sign in
// first, since reads without a user fail.
class ResourceRepositoryTest : public ResourcesFixture {
 protected:
  // Turns a result into its ids, in order. ADD_FAILURE is used because GoogleTest's ASSERT macros
  // need a function that returns void; the empty list then lets the caller's comparison go on.
  QStringList ids(const Result<std::vector<Resource>> &result) {
    QStringList out;
    if (!result.isSuccess()) {
      ADD_FAILURE() << result.toString().toStdString();
      return out;
    }
    for (const Resource &r : result.value()) out << r.id;
    return out;
  }
  int listCalls() const { return service.count("GET", QStringLiteral("/resources")); }
};

TEST_F(ResourceRepositoryTest, AnEmptyListWaitsForTheFirstSyncAndAFullOneSyncsBehind) {
  signIn();
  service.state().resources = {remote(QStringLiteral("s1"), hashOf(1), 100),
                               remote(QStringLiteral("s2"), hashOf(2), 200)};
  EXPECT_EQ(ids(awaitTask(repo->listResources(50, false))), (QStringList{"s2", "s1"}));
  EXPECT_EQ(listCalls(), 1);

  // Within the minute: the rows come at once and no second pull starts.
  EXPECT_EQ(ids(awaitTask(repo->listResources(50, false))), (QStringList{"s2", "s1"}));
  // Gives a pull that was wrongly started in the background time to reach the service and be
  // counted.
  testing::spinEventLoop(50);
  EXPECT_EQ(listCalls(), 1);

  // Later the list still answers from the rows while a sync runs behind it.
  clock.advance(std::chrono::seconds(61));
  // The delay keeps the sync open long enough for isSyncing to be seen. The scripted reply is
  // empty, so the ids that come back can only be from the rows.
  service.script("GET", QStringLiteral("/resources"),
                 testing::FakeReply::json(200, nlohmann::json::array()).delayed(300));
  EXPECT_EQ(ids(awaitTask(repo->listResources(50, false))), (QStringList{"s2", "s1"}));
  EXPECT_TRUE(repo->isSyncing());
  // Waits for the sync that is already running. The count of 2 afterwards shows that this call
  // joined it and did not send a third request.
  awaitTask(repo->syncOrJoin(QStringLiteral("u1")));
  EXPECT_EQ(listCalls(), 2);
}

TEST_F(ResourceRepositoryTest, AnEmptyListJoinsASyncThatIsAlreadyRunning) {
  signIn();
  service.state().resources = {remote(QStringLiteral("s1"), hashOf(1), 100)};
  service.script("GET", QStringLiteral("/resources"),
                 testing::FakeReply::json(200, service.state().resources).delayed(300));
  // Deliberately not awaited, so the list call below meets a sync in progress; the single request
  // counted at the end proves that it joined that one.
  auto background = repo->syncFromRemote(QStringLiteral("u1"));
  ASSERT_TRUE(repo->isSyncing());
  // A fresh device must not show an empty cloud list while its first sync is still pulling.
  EXPECT_EQ(ids(awaitTask(repo->listResources(50))), (QStringList{"s1"}));
  EXPECT_EQ(listCalls(), 1);
}

TEST_F(ResourceRepositoryTest, ReadsNeedAUserAndOnlyShowThatUsersResources) {
  // Nobody is signed in yet, so the list, the detail and the byte count must each fail, not return
  // something empty.
  const auto guestList = awaitTask(repo->listResources(50));
  ASSERT_TRUE(guestList.isFailure());
  EXPECT_EQ(guestList.error()->code(), AppErrorCode::authenticationRequired);
  EXPECT_EQ(guestList.error()->message(), QStringLiteral("未登录，无法读取资源"));
  EXPECT_TRUE(sink->contains(QStringLiteral("list resources failed")));
  EXPECT_EQ(awaitTask(repo->getDetail(QStringLiteral("x"))).error()->code(), AppErrorCode::authenticationRequired);
  EXPECT_TRUE(awaitTask(repo->localDownloadedBytes()).isFailure());

  signIn();
  storeLocal(QStringLiteral("mine"), hashOf(1), 10);
  storeLocal(QStringLiteral("theirs"), hashOf(2), 10, 1, QStringLiteral("别人的"), QStringLiteral("u2"));
  // This sync starts the one-minute pause that the checks on unknown ids rely on, and the count
  // taken next is their baseline.
  awaitTask(repo->syncFromRemote(QStringLiteral("u1")));
  const int pulls = listCalls();

  // The row exists but belongs to u2, and the answer is still notFound, not a permission error.
  const auto foreign = awaitTask(repo->getDetail(QStringLiteral("theirs")));
  ASSERT_TRUE(foreign.isFailure());
  EXPECT_EQ(foreign.error()->code(), AppErrorCode::notFound);
  EXPECT_EQ(foreign.error()->message(), QStringLiteral("资源不存在"));
  // Unknown ids within the minute after a sync do not ask the service again.
  EXPECT_TRUE(awaitTask(repo->getDetail(QStringLiteral("nowhere"))).isFailure());
  EXPECT_EQ(listCalls(), pulls);
  clock.advance(std::chrono::seconds(61));
  EXPECT_TRUE(awaitTask(repo->getDetail(QStringLiteral("nowhere"))).isFailure());
  // 61 seconds after the sync, one unknown id is worth exactly one more pull before the read
  // fails.
  EXPECT_EQ(listCalls(), pulls + 1);

  // A removed resource is never listed or counted, but its detail still opens. (Removed after the
  // service's copy changed, so no sync brings it back.)
  awaitTask(db->resourcesDao().markDeleted(QStringLiteral("mine"), QDateTime::currentDateTimeUtc().addDays(1)));
  EXPECT_TRUE(ids(awaitTask(repo->listResources(50))).isEmpty());
  EXPECT_EQ(awaitTask(repo->countLocal(QStringLiteral("u1"))), 0);
  const auto removed = awaitTask(repo->getDetail(QStringLiteral("mine")));
  ASSERT_TRUE(removed.isSuccess()) << removed.toString().toStdString();
  EXPECT_TRUE(removed.value().resource.isRemoved());
  // findResource leaves out removed rows, unlike getDetail just above.
  EXPECT_FALSE(awaitTask(repo->findResource(QStringLiteral("mine"))).has_value());
}

TEST_F(ResourceRepositoryTest, MissingFilesComeFromTheServiceUnderTheIdItAnswersWith) {
  signIn();
  // Stored with no files, which is what makes getDetail turn to the service.
  storeLocal(QStringLiteral("local-1"), hashOf(7), 10, 0);
  nlohmann::json detail = remote(QStringLiteral("srv-1"), hashOf(7), 5);
  // Two of the four entries survive: the one with an empty path and the one that is not an object
  // are dropped. "fileIndex" is read like "index", and files are sorted by it, so e1 with 0 comes
  // before e2 with 1.
  detail["files"] = {{{"index", 1}, {"path", "show/e2.mp4"}, {"size", 20}},
                     {{"fileIndex", 0}, {"path", "show/e1.mp4"}, {"size", 10}},
                     {{"index", 2}, {"path", ""}, {"size", 5}},
                     "not an object"};
  service.script("GET", QStringLiteral("/resources/local-1"), testing::FakeReply::json(200, detail));

  const auto result = awaitTask(repo->getDetail(QStringLiteral("local-1")));
  ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
  const ResourceDetail &d = result.value();
  // Both records share hashOf(7), so the local resource takes over the service's id, and its file
  // ids follow: "srv-1_0" for index 0.
  EXPECT_EQ(d.resource.id, QStringLiteral("srv-1"));
  ASSERT_EQ(d.files.size(), 2u);
  EXPECT_EQ(d.files[0].id, QStringLiteral("srv-1_0"));
  EXPECT_EQ(d.files[0].name, QStringLiteral("e1.mp4"));
  EXPECT_EQ(d.files[0].mediaType, ResourceMediaType::video);
  EXPECT_EQ(d.files[1].size, 20);
  // The new id must be in the table as well, not only in the returned detail.
  EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM resources")), QStringLiteral("srv-1"));
  EXPECT_TRUE(sink->contains(QStringLiteral("resource id adopted from cloud")));

  // A failing service leaves the detail with what the tables hold.
  storeLocal(QStringLiteral("bare"), hashOf(8), 10, 0);
  service.script("GET", QStringLiteral("/resources/bare"), testing::FakeReply::json(500, {{"message", "boom"}}));
  const auto bare = awaitTask(repo->getDetail(QStringLiteral("bare")));
  ASSERT_TRUE(bare.isSuccess());
  EXPECT_TRUE(bare.value().files.empty());
  EXPECT_TRUE(sink->contains(QStringLiteral("remote resource detail skipped")));
}

TEST_F(ResourceRepositoryTest, FinishedDownloadsMarkTheirFilesCompleted) {
  signIn();
  storeLocal(QStringLiteral("r"), hashOf(3), 10, 4);
  // r_0: done and on disk; r_1: done, file gone; r_2: done, no path; r_3: someone else's task.
  exec(QStringLiteral(
      "INSERT INTO tasks (id, user_id, resource_file_id, resource_id, status, created_at, updated_at) VALUES "
      "('t0', 'u1', 'r_0', 'r', 'completed', 0, 0), ('t1', NULL, 'r_1', 'r', 'completed', 0, 0), "
      "('t2', 'u1', 'r_2', 'r', 'completed', 0, 0), ('t3', 'u2', 'r_3', 'r', 'completed', 0, 0)"));
  // "exists" is quoted because it is a keyword in SQL.
  exec(QStringLiteral(
      "INSERT INTO local_files (resource_file_id, user_id, local_uri, size, \"exists\", updated_at) VALUES "
      "('r_0', 'u1', '/d/f0.mkv', 300, 1, 0), ('r_1', 'u1', '/d/f1.mkv', 50, 0, 0), "
      "('r_2', 'u1', '', 7, 1, 0), ('r_3', 'u1', '/d/f3.mkv', 1, 1, 0)"));
  const auto detail = awaitTask(repo->getDetail(QStringLiteral("r")));
  ASSERT_TRUE(detail.isSuccess());
  QStringList statuses;
  for (const ResourceFile &f : detail.value().files) statuses << nameOf(f.downloadStatus);
  // Only r_0 has a completed task of this user together with an existing file and a path.
  EXPECT_EQ(statuses, (QStringList{"completed", "notDownloaded", "notDownloaded", "notDownloaded"}));
  EXPECT_EQ(detail.value().downloadedCount(), 1);
  // 300 + 7 + 1 = 308. The 50 bytes of r_1 are left out because its file is gone, while r_2 counts
  // even without a path and r_3 even though the task is another user's.
  EXPECT_EQ(awaitTask(repo->localDownloadedBytes()).value(), 308);

  awaitTask(repo->setFileDownloadStatus(QStringLiteral("r_3"), FileDownloadStatus::paused));
  EXPECT_EQ(awaitTask(repo->findFile(QStringLiteral("r_3")))->downloadStatus, FileDownloadStatus::paused);
}

}  // namespace
}  // namespace ovra::restest
