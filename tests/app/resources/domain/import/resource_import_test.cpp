// Importing a link: ownership, capacity, guest previews and their promotion, and two imports at once.
#include "import_test_fixture.h"

#include <QUuid>

namespace ovra::restest {
namespace {

const QString kImportHash = QStringLiteral("c12fe1c06bba254a9dc9f519b335aa7c1367a88a");
// The tr part is percent-encoded; the report check below expects it decoded.
const QString kImportLink = QStringLiteral("magnet:?xt=urn:btih:") + kImportHash +
                            QStringLiteral("&dn=%E5%89%A7%E9%9B%86&tr=udp%3A%2F%2Ft%3A1");

class ResourceImportTest : public ImportFixture {
 protected:
  void SetUp() override {
    ImportFixture::SetUp();
    // 300 bytes over three files, 100 each. The names cover a small-letter extension, one in
    // capitals and none at all.
    engine.metadata =
        metadataOf(kImportHash, 300,
                   {QStringLiteral("剧集/e1.mkv"), QStringLiteral("剧集/e2.MKV"), QStringLiteral("剧集/readme")});
    buildService(engine);
  }
  // Must outlive the service, which keeps using it; TearDown drops the service before members are
  // destroyed.
  ScriptedEngine engine{clock};
};

TEST_F(ResourceImportTest, ASignedInImportStoresReportsAndIsOwnedFromThenOn) {
  signIn();
  // The spaces around the link must not reach the parser or the stored magnet.
  const auto result = import(QStringLiteral("  ") + kImportLink + QStringLiteral(" "));
  ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
  const ResourceDetail &d = result.value().detail;
  EXPECT_TRUE(QUuid::fromString(d.resource.id).version() == QUuid::Random);
  EXPECT_EQ(d.resource.userId, QStringLiteral("u1"));
  EXPECT_EQ(d.resource.magnet, kImportLink);  // the link as given, trimmed
  EXPECT_EQ(d.resource.name, QStringLiteral("剧集"));
  EXPECT_EQ(d.resource.fileCount, 3);
  EXPECT_EQ(d.resource.createdAt, d.resource.updatedAt);
  EXPECT_EQ(d.files[1].name, QStringLiteral("e2.MKV"));
  // The extension keeps the case of the file name; it is not turned into small letters.
  EXPECT_EQ(d.files[1].fileExtension, QStringLiteral("MKV"));
  // Qt treats a null and an empty string as equal here, so either one passes.
  EXPECT_EQ(d.files[2].fileExtension, QString());
  EXPECT_EQ(imported, QStringList{kImportHash});
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resource_files WHERE resource_id = '%1'").arg(d.resource.id)),
            QStringLiteral("3"));
  const auto reports = service.received(QStringLiteral("/resources/parse"));
  ASSERT_EQ(reports.size(), 1);
  EXPECT_EQ(reports[0].json()["trackers"], nlohmann::json::array({"udp://t:1"}));
  EXPECT_EQ(engine.added.size(), 1u);

  // The same torrent in capitals or base32, even from the vault: the owned folder, nothing fetched.
  awaitTask(db->resourcesDao().updateVaultFlag(d.resource.id, QDateTime::currentDateTimeUtc(), true));
  // The base32 text encodes the same 20 bytes as the 40 hex digits, so both spellings lead to one
  // info-hash and to the row already stored.
  for (const QString &again : {QStringLiteral("MAGNET:?xt=urn:btih:") + kImportHash.toUpper(),
                               QStringLiteral("magnet:?xt=urn:btih:yex6dqdlxisuvhoj6um3gnnkpqjwpkek")}) {
    const auto owned = import(again);
    ASSERT_TRUE(owned.isSuccess());
    EXPECT_EQ(owned.value().detail.resource.id, d.resource.id);
    EXPECT_TRUE(owned.value().detail.resource.vaultFlag);
  }
  // Still one add and one onImported call: ownership is settled before the engine is asked, and
  // opening an owned folder is not announced as an import.
  EXPECT_EQ(engine.added.size(), 1u);
  EXPECT_EQ(imported.size(), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("1"));

  // Removed from the cloud list earlier: imported again under a new id, the removed row untouched.
  awaitTask(repo->syncOrJoin(QStringLiteral("u1")));  // the sync the capacity check started has ended
  awaitTask(db->resourcesDao().markDeleted(d.resource.id, QDateTime::currentDateTimeUtc().addSecs(5)));
  // A deleted row does not count as owned. It neither answers the import nor clashes with the new
  // row, although user and info-hash are the same.
  const auto fresh = import(kImportLink);
  ASSERT_TRUE(fresh.isSuccess());
  EXPECT_NE(fresh.value().detail.resource.id, d.resource.id);
  EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM resources WHERE id = '%1'").arg(d.resource.id)),
            QStringLiteral("deleted"));
}

TEST_F(ResourceImportTest, CapacityAdmitsAnExactFitAndRefusesOneByteMore) {
  signIn();
  storeLocal(QStringLiteral("old"), QString(40, u'a'), 10, 2);  // 200 bytes in use
  // Base and pack capacity add up: 400 + 99 = 499, while 200 bytes in use plus 300 incoming need
  // 500. One more byte of pack capacity below makes it an exact fit.
  membership.entitlements.baseCapacityBytes = 400;
  membership.entitlements.packCapacityBytes = 99;
  const auto refused = import(kImportLink);
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.error()->code(), AppErrorCode::capacityExceeded);
  EXPECT_EQ(refused.error()->message(), QStringLiteral("云盘容量不足，无法新增资源"));
  // incomingBytes is the total from the fetched metadata, so this check can only come after the
  // fetch; the row count below shows that it comes before the save.
  EXPECT_EQ(refused.error()->details(),
            (JsonMap{{"usageBytes", 200}, {"incomingBytes", 300}, {"effectiveCapacityBytes", 499}}));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("1"));
  EXPECT_TRUE(imported.isEmpty());

  membership.entitlements.packCapacityBytes = 100;
  EXPECT_TRUE(import(kImportLink).isSuccess());

  membership.failure = AppError::create(AppErrorCode::serverError, QStringLiteral("权益读取失败"));
  // Another hash is needed here. The first torrent is owned by now, and importing it again would
  // return the stored resource without asking for entitlements. The entitlement failure is passed
  // on with its own message.
  EXPECT_EQ(import(QStringLiteral("magnet:?xt=urn:btih:") + QString(40, u'b')).error()->message(),
            QStringLiteral("权益读取失败"));
}

TEST_F(ResourceImportTest, AGuestGetsAPreviewThatSignInPromotes) {
  // Nobody is signed in, which makes this a guest's import.
  const auto preview = import(kImportLink);
  ASSERT_TRUE(preview.isSuccess()) << preview.toString().toStdString();
  // The id is built from the info-hash, so it can be predicted; file ids add an underscore and the
  // file's index.
  const QString previewId = QStringLiteral("guest:") + kImportHash;
  EXPECT_EQ(preview.value().detail.resource.id, previewId);
  EXPECT_EQ(preview.value().detail.resource.userId, QStringLiteral("guest"));
  EXPECT_EQ(preview.value().detail.files[0].id, previewId + QStringLiteral("_0"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("0"));
  EXPECT_TRUE(imported.isEmpty());
  EXPECT_EQ(service.count("POST", QStringLiteral("/resources/parse")), 0);
  EXPECT_EQ(awaitTask(limiter->readCounters()).count, 1);
  // The preview opens by its id like a stored folder, although the table has no row for it.
  EXPECT_EQ(awaitTask(resources->openFolder(previewId)).value().detail, preview.value().detail);

  // Too soon: refused before anything is fetched; an invalid link neither counts nor starts the cooldown.
  clock.advance(std::chrono::seconds(3));
  const auto soon = import(kImportLink);
  EXPECT_EQ(soon.error()->code(), AppErrorCode::validationFailed);
  EXPECT_EQ(soon.error()->message(), QStringLiteral("解析过于频繁，请 8 秒后再试"));
  // The cooldown is still running, yet the answer is invalidMagnet: the link is parsed before the
  // limiter is asked.
  EXPECT_EQ(import(QStringLiteral("magnet:?dn=x")).error()->code(), AppErrorCode::invalidMagnet);
  EXPECT_EQ(engine.added.size(), 1u);

  // The refusal leaves the preview in place, so the same id can be promoted after the sign-in
  // below.
  EXPECT_EQ(awaitTask(resources->promoteGuestPreviewGuarded(previewId)).error()->message(),
            QStringLiteral("下载需要登录"));
  signIn();
  const auto promoted = awaitTask(resources->promoteGuestPreviewGuarded(previewId));
  ASSERT_TRUE(promoted.isSuccess()) << promoted.toString().toStdString();
  const ResourceDetail &saved = promoted.value().detail;
  // The saved resource gets an id of its own in place of the guest one, and the file ids are
  // rebuilt on it while their index suffix stays.
  EXPECT_FALSE(saved.resource.id.startsWith(QStringLiteral("guest:")));
  EXPECT_EQ(saved.resource.userId, QStringLiteral("u1"));
  EXPECT_EQ(saved.files[2].id, saved.resource.id + QStringLiteral("_2"));
  EXPECT_EQ(saved.resource.name, QStringLiteral("剧集"));
  EXPECT_TRUE(resources->guestPreviews().isEmpty());
  EXPECT_TRUE(imported.isEmpty());  // a promotion is no new parse
  EXPECT_EQ(awaitTask(limiter->readCounters()).count, 1);
  // The first promotion used up the preview, so a second one finds nothing and is answered as
  // expired.
  EXPECT_EQ(awaitTask(resources->promoteGuestPreviewGuarded(previewId)).error()->message(),
            QStringLiteral("游客解析结果已过期，请重新解析"));
}

TEST_F(ResourceImportTest, APreviewOfAnOwnedTorrentOpensTheOwnedResource) {
  // Made as a guest, before the sign-in, so that a preview exists when the same torrent turns up
  // among the user's own resources.
  ASSERT_TRUE(import(kImportLink).isSuccess());
  signIn();
  storeLocal(QStringLiteral("mine"), kImportHash, 10);
  const auto promoted = awaitTask(resources->promoteGuestPreviewGuarded(QStringLiteral("guest:") + kImportHash));
  ASSERT_TRUE(promoted.isSuccess());
  EXPECT_EQ(promoted.value().detail.resource.id, QStringLiteral("mine"));
  EXPECT_TRUE(resources->guestPreviews().isEmpty());
  // Ownership is checked before capacity. A torrent the user already has needs no new space, so
  // entitlements are not computed, and the preview is dropped all the same.
  EXPECT_EQ(membership.calls, 0);
}

TEST_F(ResourceImportTest, TwoImportsOfOneLinkShareOneFetchAndOneRow) {
  signIn();
  // The delayed reply keeps the report open for a while, and its body gives the resource a new id.
  service.script("POST", QStringLiteral("/resources/parse"),
                 testing::FakeReply::json(200, {{"resource", {{"id", "srv-1"}}}}).delayed(200));
  // QCoro tasks start when called, so both imports are under way before the first awaitTask. The
  // two links are spelled differently, so sharing has to go by info-hash and not by text.
  auto first = resources->importMagnetGuarded(kImportLink, std::chrono::seconds(40));
  auto second = resources->importMagnetGuarded(QStringLiteral("magnet:?xt=urn:btih:") + kImportHash.toUpper(),
                                               std::chrono::seconds(40));
  const auto a = awaitTask(std::move(first));
  const auto b = awaitTask(std::move(second));
  ASSERT_TRUE(a.isSuccess() && b.isSuccess()) << a.toString().toStdString() << b.toString().toStdString();
  // The report gave the resource the service's id: the import answers with that id.
  EXPECT_EQ(a.value().detail.resource.id, QStringLiteral("srv-1"));
  EXPECT_EQ(b.value().detail.resource.id, QStringLiteral("srv-1"));
  EXPECT_EQ(a.value().detail.files.size(), 3u);
  EXPECT_EQ(engine.added.size(), 1u);
  // Taking over the service's id must change the existing row and not add a second one.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("1"));
  EXPECT_EQ(imported.size(), 1);
}

TEST_F(ResourceImportTest, AResourceStoredMeanwhileReadsAsAlreadyOwned) {
  signIn();
  // The row of this link appears while the metadata is fetched (another device's sync, say): the
  // save clashes on the user's info-hash and the import answers with the stored resource.
  engine.metadataAfterAttempts = 1;
  // The first attempt times out, so diagnostics may be asked for, and an empty script would throw.
  // One entry is enough because the last one repeats.
  engine.diagnostics = {ParseDiagnostics{}};
  // The cache lookup runs after the ownership check and before the engine is asked, so a row
  // inserted in this handler lands in the gap: the import has already found nothing owned. The 404
  // then sends it on to the engine.
  service.route("GET", QStringLiteral("/resource-metadata/:infoHash"),
                [this](const testing::FakeRequest &, testing::FakeServiceState &) {
                  // Same user and info-hash as the running import but another id and name, so the
                  // answer shows which row won.
                  exec(QStringLiteral("INSERT INTO resources (id, user_id, info_hash, name, created_at, updated_at) "
                                      "VALUES ('meanwhile', 'u1', '%1', '别处', 0, 0)")
                           .arg(kImportHash));
                  return testing::FakeReply::json(404, {{"message", "miss"}});
                });
  const auto result = import(kImportLink);
  ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
  // The id is that of the inserted row: the clash is turned into a success with the stored
  // resource, and the import's own row is not kept.
  EXPECT_EQ(result.value().detail.resource.id, QStringLiteral("meanwhile"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resources")), QStringLiteral("1"));
}

}  // namespace
}  // namespace ovra::restest
