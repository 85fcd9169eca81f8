// The resource sync: pulling, merging by info-hash and update time, reporting and pushing.
#include "app/resources/resources_test_fixture.h"

namespace ovra::restest {
namespace {

// Tests start signed in as u1, the user that sync() pulls for and that storeLocal() writes rows
// under by default.
class ResourceSyncTest : public ResourcesFixture {
 protected:
  void SetUp() override {
    ResourcesFixture::SetUp();
    signIn();
  }
  // Waits until the sync has ended, so a test can read tables and recorded requests right after
  // it. Forcing is the default because the fake clock stands still, and a second sync in the same
  // test would otherwise be throttled.
  void sync(bool force = true) { awaitTask(repo->syncFromRemote(QStringLiteral("u1"), force)); }
  // Paths come back in the order the service received them, without the /api/v1 prefix, so tests
  // can compare whole lists.
  QStringList requestPaths(const QByteArray &method) const {
    QStringList out;
    for (const auto &r : service.received()) {
      if (r.method == method) out << r.path.mid(QStringLiteral("/api/v1").size());
    }
    return out;
  }
};

TEST_F(ResourceSyncTest, AFailingThirdPageMergesNothingAndArmsNoThrottle) {
  int pulls = 0;
  // Offsets 0 and 200 answer with full pages and offset 400 fails. The pull has 400 good resources
  // in hand when it breaks, so an empty table afterwards proves that pages are not merged one by
  // one.
  service.route("GET", QStringLiteral("/resources"),
                [&pulls](const testing::FakeRequest &request, testing::FakeServiceState &) {
                  ++pulls;
                  const int offset = request.query.queryItemValue(QStringLiteral("offset")).toInt();
                  if (offset >= 400) return testing::FakeReply::json(500, {{"message", "boom"}});
                  nlohmann::json page = nlohmann::json::array();
                  // Ids run from s0 to s399 and hashes from 1 to 400 without a repeat, since the
                  // merge goes by info-hash and repeats would collapse into one row.
                  for (int i = 0; i < 200; ++i)
                    page.push_back(remote(QStringLiteral("s%1").arg(offset + i), hashOf(offset + i + 1), 5));
                  return testing::FakeReply::json(200, page);
                });
  // Not forced, because this test is about the throttle: a forced sync would run again whatever
  // the failed one had recorded.
  sync(false);
  EXPECT_EQ(pulls, 3);
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("0"));
  EXPECT_FALSE(repo->lastSyncAt().has_value());
  EXPECT_TRUE(sink->contains(QStringLiteral("remote resource sync skipped")));
  EXPECT_FALSE(repo->isSyncing());
  awaitTask(repo->listResources(50));  // not throttled: the next read pulls again
  // The read starts over at offset 0 and hits the same failing page: 3 + 3 = 6 pulls.
  EXPECT_EQ(pulls, 6);
}

TEST_F(ResourceSyncTest, AReportedResourceTakesTheServiceIdAndKeepsItsFileIds) {
  storeLocal(QStringLiteral("local"), hashOf(1), 10, 2);
  // The task and the vault item below both point at the resource by id and at one of its files by
  // file id. The first must follow the id change, the second must still match afterwards.
  exec(
      QStringLiteral("INSERT INTO tasks (id, resource_file_id, resource_id, created_at, updated_at) VALUES "
                     "('t', 'local_1', 'local', 0, 0)"));
  exec(
      QStringLiteral("INSERT INTO vault_items (id, user_id, resource_id, resource_file_id, local_file_id, created_at, "
                     "updated_at) VALUES ('v', 'u1', 'local', 'local_0', 'local_0', 0, 0)"));
  // The spaces around the id are deliberate: the rows checked below must hold it trimmed, as
  // srv-9.
  service.script("POST", QStringLiteral("/resources/parse"),
                 testing::FakeReply::json(200, {{"resource", {{"id", " srv-9 "}}}}));
  sync();

  const auto reports = service.received(QStringLiteral("/resources/parse"));
  ASSERT_EQ(reports.size(), 1);
  const nlohmann::json body = reports[0].json();
  // The report still carries the local id, since the service's own id is only learned from the
  // answer.
  EXPECT_EQ(body["id"], "local");
  EXPECT_EQ(body["files"],
            nlohmann::json::parse(
                R"([{"index":0,"path":"dir/f0.mkv","size":100},{"index":1,"path":"dir/f1.mkv","size":100}])"));
  EXPECT_FALSE(body.contains("trackers"));  // the stored link has none
  EXPECT_EQ(scalar(QStringLiteral("SELECT id FROM resources")), QStringLiteral("srv-9"));
  // Only resource_id moves to srv-9. The file rows keep ids built from the old one, because tasks
  // and vault_items refer to files by those ids.
  EXPECT_EQ(column(QStringLiteral("SELECT id || '>' || resource_id FROM resource_files ORDER BY id")),
            (QStringList{"local_0>srv-9", "local_1>srv-9"}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT resource_id FROM tasks")), QStringLiteral("srv-9"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT resource_id FROM vault_items")), QStringLiteral("srv-9"));

  // A page that still holds the old id finds the resource through its file rows.
  const auto detail = awaitTask(repo->getDetail(QStringLiteral("local")));
  ASSERT_TRUE(detail.isSuccess()) << detail.toString().toStdString();
  EXPECT_EQ(detail.value().resource.id, QStringLiteral("srv-9"));
  EXPECT_EQ(detail.value().files.size(), 2u);
}

TEST_F(ResourceSyncTest, MergeAndPushesFollowTheUpdateTimes) {
  // newer-name: renamed here after the service's copy; older-name: the service's copy is newer;
  // vaulted: moved to the vault here later; removed-late / removed-early: removed here after / before
  // the service's last change; other-id: known locally under another id.
  storeLocal(QStringLiteral("newer-name"), hashOf(1), 500, 1, QStringLiteral("本地新名"));
  storeLocal(QStringLiteral("older-name"), hashOf(2), 100, 1, QStringLiteral("本地旧名"));
  storeLocal(QStringLiteral("vaulted"), hashOf(3), 500);
  awaitTask(db->resourcesDao().updateVaultFlag(QStringLiteral("vaulted"), at(500), true));
  storeLocal(QStringLiteral("removed-late"), hashOf(4), 100);
  // Deleted at 600, after the service's change at 300, so the deletion stands and is pushed. The
  // next one was deleted at 150, before that change, so the service's copy brings it back.
  awaitTask(db->resourcesDao().markDeleted(QStringLiteral("removed-late"), at(600)));
  storeLocal(QStringLiteral("removed-early"), hashOf(5), 100);
  awaitTask(db->resourcesDao().markDeleted(QStringLiteral("removed-early"), at(150)));
  // The service knows this hash as srv-6. The merged row takes that id but keeps the local name,
  // as 100 is later than 60.
  storeLocal(QStringLiteral("loc-6"), hashOf(6), 100);

  // The last two entries lack an id and a hash. Neither can be matched or stored, so they must be
  // skipped without stopping the rest of the merge.
  service.state().resources = {
      remote(QStringLiteral("newer-name"), hashOf(1), 300, QStringLiteral("远端名")),
      remote(QStringLiteral("older-name"), hashOf(2), 300, QStringLiteral("远端新名")),
      remote(QStringLiteral("vaulted"), hashOf(3), 300, QStringLiteral("本地")),
      remote(QStringLiteral("removed-late"), hashOf(4), 300),
      remote(QStringLiteral("removed-early"), hashOf(5), 300, QStringLiteral("回来了")),
      remote(QStringLiteral("srv-6"), hashOf(6), 50, QStringLiteral("第一份")),
      remote(QStringLiteral("srv-6"), hashOf(6), 60, QStringLiteral("第二份")),  // same hash: the later one counts
      remote(QString(), hashOf(7), 60),
      remote(QStringLiteral("no-hash"), QString(), 60),
  };
  sync();

  auto nameOfRow = [this](const QString &id) {
    return scalar(QStringLiteral("SELECT name FROM resources WHERE id = '%1'").arg(id));
  };
  EXPECT_EQ(nameOfRow(QStringLiteral("newer-name")), QStringLiteral("本地新名"));
  EXPECT_EQ(nameOfRow(QStringLiteral("older-name")), QStringLiteral("远端新名"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT vault_flag FROM resources WHERE id = 'vaulted'")), QStringLiteral("1"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT deleted_at IS NOT NULL FROM resources WHERE id = 'removed-late'")),
            QStringLiteral("1"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT (deleted_at IS NULL) || name FROM resources WHERE id = 'removed-early'")),
            QStringLiteral("1回来了"));
  EXPECT_EQ(nameOfRow(QStringLiteral("srv-6")),
            QStringLiteral("本地"));  // local row newer than the service's: local name
  // One count covers three rows that must not exist: the replaced id loc-6, the entry without a
  // hash and the entry without an id.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources WHERE id IN ('loc-6', 'no-hash') OR info_hash = '%1'")
                       .arg(hashOf(7))),
            QStringLiteral("0"));
  // A resource the merge built from the service alone gets a link made of its hash, name and trackers.
  EXPECT_EQ(scalar(QStringLiteral("SELECT magnet FROM resources WHERE id = 'older-name'")),
            QStringLiteral("magnet:?xt=urn:btih:%1").arg(hashOf(2)));

  // Both rows are newer here and differ in name: 500 against 300, and 100 against 60. The vaulted
  // row is newer too, but its name is the same on both sides, so only its flag is sent.
  EXPECT_EQ(requestPaths("POST").filter(QStringLiteral("/rename")),
            (QStringList{"/resources/newer-name/rename", "/resources/srv-6/rename"}));
  EXPECT_EQ(requestPaths("POST").filter(QStringLiteral("/vault")), (QStringList{"/resources/vaulted/vault"}));
  EXPECT_EQ(requestPaths("DELETE"), (QStringList{"/resources/removed-late"}));
  EXPECT_EQ(service.state().resources.size(), 8u);  // the fake dropped the removed one
  // Newer local rows are reported too, so the service learns their files (a row that the merge just
  // moved to the service's id is known there already).
  EXPECT_EQ(service.count("POST", QStringLiteral("/resources/parse")), 2);
  EXPECT_TRUE(sink->contains(QStringLiteral("resources synced from remote")));
}

TEST_F(ResourceSyncTest, PushFailuresStayLocalAndTheTwentyFirstReportWaits) {
  // Ids are padded to two digits, r01 to r21, and update times run from 101 to 121, so newest
  // first means r21 down to r01.
  for (int i = 1; i <= 21; ++i) storeLocal(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')), hashOf(i), 100 + i);
  // The scripted answer serves one request only. It hits r21, the first report, and the other
  // nineteen get through.
  service.script("POST", QStringLiteral("/resources/parse"), testing::FakeReply::json(503, {{"message", "busy"}}));
  sync();
  // Twenty reports per sync, newest first; the failed one is only logged.
  const auto reports = service.received(QStringLiteral("/resources/parse"));
  ASSERT_EQ(reports.size(), 20);
  EXPECT_EQ(reports.front().json()["id"], "r21");
  EXPECT_EQ(reports.back().json()["id"], "r02");
  EXPECT_EQ(sink->find(QStringLiteral("resource report skipped")).size(), 1u);

  sync();  // the service now knows 19: r21 (refused before) and r01 are reported now
  const auto again = service.received(QStringLiteral("/resources/parse"));
  // The list keeps growing over both syncs: 20 + 2 = 22, so indexes 20 and 21 belong to the second
  // one.
  ASSERT_EQ(again.size(), 22);
  EXPECT_EQ(again[20].json()["id"], "r21");
  EXPECT_EQ(again[21].json()["id"], "r01");

  service.script("POST", QStringLiteral("/resources/:id/rename"), testing::FakeReply::json(500, {{"message", "boom"}}));
  // A time one day ahead makes the local row newer than the service's copy, which is what causes
  // the rename to be pushed.
  awaitTask(db->resourcesDao().updateName(QStringLiteral("r05"), QStringLiteral("新名"),
                                          QDateTime::currentDateTimeUtc().addDays(1)));
  sync();
  EXPECT_TRUE(sink->contains(QStringLiteral("resource rename synced locally only")));
  // The refused push must not roll the local name back.
  EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM resources WHERE id = 'r05'")), QStringLiteral("新名"));
}

TEST_F(ResourceSyncTest, IdsTravelAsOnePathSegment) {
  // The id holds characters that would split or cut short a URL: a slash, a space, a question mark
  // and a hash sign, plus a literal %2F.
  const QString odd = QStringLiteral("srv/1 %2F?#");
  service.state().resources = {remote(odd, hashOf(1), 5)};
  awaitTask(api->rename(odd, QStringLiteral("新名")));
  awaitTask(api->setVaultFlag(odd, true));
  EXPECT_EQ(service.state().resources[0]["name"], "新名");
  EXPECT_EQ(service.state().resources[0]["vaultFlag"], true);
  // The percent sign already in the id is encoded too, so %2F travels as %252F. Left as it was, it
  // would decode to a slash and name another resource.
  EXPECT_EQ(service.received().back().encodedPath, QStringLiteral("/api/v1/resources/srv%2F1%20%252F%3F%23/vault"));
  awaitTask(api->deleteResource(odd));
  EXPECT_TRUE(service.state().resources.empty());
}

}  // namespace
}  // namespace ovra::restest
