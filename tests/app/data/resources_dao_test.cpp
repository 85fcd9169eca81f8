// Resources, their files, local files and vault items.
#include "data_test_support.h"

#include "app/data/daos/local_files_dao.h"
#include "app/data/daos/resources_dao.h"
#include "app/data/daos/vault_items_dao.h"

namespace ovra::db::testing {
namespace {

// Builds value sets with just enough columns to be stored, owned by u1, and lets each test
// override what it is about. Columns left unset fall to the table's defaults.
class ResourcesDaoTest : public DatabaseTest {
 protected:
  // The creation time is fixed at 1, so rows differ by the update time a test passes in. Without a
  // deletion time the column stays absent from the set, which makes the row an active one.
  static ResourcesCompanion resource(const QString &id, const QString &infoHash, qint64 updated,
                                     std::optional<QDateTime> deletedAt = std::nullopt) {
    ResourcesCompanion r;
    r.id = id;
    r.userId = QStringLiteral("u1");
    r.infoHash = infoHash;
    r.createdAt = at(1);
    r.updatedAt = at(updated);
    if (deletedAt) r.deletedAt = *deletedAt;
    return r;
  }
  // Without an explicit id the file is named after its resource and index: ("r", 1) gives "r_1"
  // with the path "dir/file1.mkv". Tests rely on this form when they look files up by id.
  static ResourceFilesCompanion file(const QString &resourceId, qint64 index, const QString &id = {}) {
    ResourceFilesCompanion f;
    f.id = id.isEmpty() ? resourceId + QStringLiteral("_") + QString::number(index) : id;
    f.resourceId = resourceId;
    f.fileIndex = index;
    f.path = QStringLiteral("dir/file%1.mkv").arg(index);
    f.createdAt = at(1);
    f.updatedAt = at(1);
    return f;
  }
  ResourcesDao &dao() { return db_->resourcesDao(); }
};

TEST_F(ResourcesDaoTest, InsertTakesDefaultsAndAnUpsertRewritesTheRow) {
  // Name, size, status, vault flag and magnet are not set here, so the values checked below are
  // the ones the table supplies.
  await(dao().insertResource(resource(QStringLiteral("r1"), QStringLiteral("h1"), 5)));
  auto row = await(dao().findActiveByInfoHash(QStringLiteral("h1"), QStringLiteral("u1")));
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->name, QString());
  EXPECT_EQ(row->totalSize, 0);
  EXPECT_EQ(row->status, QStringLiteral("ready"));
  EXPECT_FALSE(row->vaultFlag);
  EXPECT_FALSE(row->magnet.has_value());

  // Same id as the stored row, but with another creation time. The upsert overwrites even that
  // column, so 1 becomes 7 rather than being kept from the first insert.
  ResourcesCompanion again = resource(QStringLiteral("r1"), QStringLiteral("h1"), 9);
  again.createdAt = at(7);
  again.name = QStringLiteral("新名字");
  await(dao().insertResource(again));
  row = await(dao().findActiveByInfoHash(QStringLiteral("h1"), QStringLiteral("u1")));
  EXPECT_EQ(row->createdAt, at(7));
  EXPECT_EQ(row->name, QStringLiteral("新名字"));

  ResourcesCompanion incomplete = resource(QStringLiteral("r2"), QStringLiteral("h2"), 1);
  // Assigning an empty value turns the column back to absent, which differs from storing an empty
  // string: a required column that is absent makes the insert fail with the field's name.
  incomplete.infoHash = {};
  EXPECT_TRUE(
      awaitFailure(dao().insertResource(incomplete)).contains(QStringLiteral("infoHash: This value was required")));
}

// A merge works from a row read earlier, its basis. The write has to notice when the stored row is
// no longer equal to that basis, or it would undo a change made in between.
TEST_F(ResourcesDaoTest, AMergedRowIsWrittenOnlyOverTheRowItWasMergedFrom) {
  await(dao().insertResource(resource(QStringLiteral("same"), QStringLiteral("h1"), 5)));
  await(dao().insertResource(resource(QStringLiteral("edited"), QStringLiteral("h2"), 5)));
  // Both bases are taken before the vault change below, so the second one is out of date by the
  // time the merged rows are written.
  const ResourceRow sameBasis = *await(dao().findById(QStringLiteral("same")));
  const ResourceRow editedBasis = *await(dao().findById(QStringLiteral("edited")));
  // The user moves one into the vault after the merge read it.
  await(dao().updateVaultFlag(QStringLiteral("edited"), at(5), true));

  // The vault flag is left unset in the merged set; only the name and the update time differ from
  // what was stored.
  auto merged = [](const QString &id, const QString &hash) {
    ResourcesCompanion r = resource(id, hash, 9);
    r.name = QStringLiteral("来自服务");
    return r;
  };
  // The vault change above was given time 5, which the row already had, so comparing times alone
  // would not reveal it. Four cases follow: a basis that still matches is written, one that
  // differs is left, a basis whose row is not stored is left, and no basis at all means a plain
  // insert.
  const qint64 left =
      await(dao().insertMergedResources({{merged(QStringLiteral("same"), QStringLiteral("h1")), sameBasis},
                                         {merged(QStringLiteral("edited"), QStringLiteral("h2")), editedBasis},
                                         {merged(QStringLiteral("gone"), QStringLiteral("h3")), editedBasis},
                                         {merged(QStringLiteral("new"), QStringLiteral("h4")), std::nullopt}}));
  // The result counts the rows that were not written: "edited" and "gone".
  EXPECT_EQ(left, 2);
  // The edited row keeps its empty name and its vault flag of 1, and "gone" has not been created.
  EXPECT_EQ(raw()->scalar(QStringLiteral("SELECT group_concat(id || ':' || name || ':' || vault_flag, ',') FROM "
                                         "(SELECT * FROM resources ORDER BY id)")),
            QStringLiteral("edited::1,new:来自服务:0,same:来自服务:0"));
}

TEST_F(ResourcesDaoTest, ActiveAndLatestLookUpsByInfoHash) {
  // The removed row carries the newer update time, 10 against 5 for the live one, so the active
  // and the latest look-up have to give different answers.
  await(dao().insertResource(resource(QStringLiteral("old"), QStringLiteral("h"), 10, at(11))));
  // The status says deleted but no deletion time is set. The row still counts as active, because
  // being active is decided by the deletion time and not by the status.
  ResourcesCompanion deletedStatusOnly = resource(QStringLiteral("live"), QStringLiteral("h"), 5);
  deletedStatusOnly.status = QStringLiteral("deleted");
  await(dao().insertResource(deletedStatusOnly));
  // A soft-deleted row does not block a new active one; a second active one is refused.
  EXPECT_FALSE(awaitFailure(dao().insertResource(resource(QStringLiteral("third"), QStringLiteral("h"), 1))).isEmpty());

  EXPECT_EQ(await(dao().findActiveByInfoHash(QStringLiteral("h"), QStringLiteral("u1")))->id, QStringLiteral("live"));
  // The latest look-up includes removed rows, so the row updated at 10 wins over the active one
  // updated at 5.
  EXPECT_EQ(await(dao().findLatestByInfoHash(QStringLiteral("h"), QStringLiteral("u1")))->id, QStringLiteral("old"));
  EXPECT_FALSE(await(dao().findActiveByInfoHash(QStringLiteral("h"), QStringLiteral("u2"))).has_value());
  EXPECT_FALSE(await(dao().findLatestByInfoHash(QStringLiteral("other"), QStringLiteral("u1"))).has_value());

  // One time is written to both the update and the deletion column, along with the status. After
  // that the hash has no active row left, although two rows with it are still stored.
  await(dao().markDeleted(QStringLiteral("live"), at(20)));
  EXPECT_FALSE(await(dao().findActiveByInfoHash(QStringLiteral("h"), QStringLiteral("u1"))).has_value());
  EXPECT_EQ(raw()->scalar(QStringLiteral(
                "SELECT status || ',' || updated_at || ',' || deleted_at FROM resources WHERE id = 'live'")),
            QStringLiteral("deleted,20,20"));
}

// Unlike resources, files are not upserted: a known id is an error, and the batch runs as one
// unit.
TEST_F(ResourcesDaoTest, FileBatchIsPlainInsertsAllOrNothing) {
  await(dao().insertResource(resource(QStringLiteral("r"), QStringLiteral("h"), 1)));
  await(dao().insertResourceFiles({file(QStringLiteral("r"), 1), file(QStringLiteral("r"), 0)}));
  // The changed status would show up in the stored row if the insert quietly overwrote it, so the
  // check for "not_downloaded" below tells a refusal from an upsert.
  ResourceFilesCompanion again = file(QStringLiteral("r"), 1);
  again.downloadStatus = QStringLiteral("completed");
  // An id that is stored already fails the whole batch: the new row before it is not kept either.
  EXPECT_FALSE(awaitFailure(dao().insertResourceFiles({file(QStringLiteral("r"), 2), again})).isEmpty());
  auto r = raw();
  // Still the two files of the first batch: r_2 was new and came before the clash on r_1, yet it
  // was rolled back with it.
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT count(*) FROM resource_files")), QStringLiteral("2"));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT download_status FROM resource_files WHERE id = 'r_1'")),
            QStringLiteral("not_downloaded"));
  const auto files = await(dao().filesOfResource(QStringLiteral("r")));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].fileIndex, 0);  // file index order, not insert order
  EXPECT_EQ(files[1].fileIndex, 1);

  // An id that is not stored is passed over without failing the call, and r_1, which is not
  // listed, has to keep its status.
  await(dao().setFilesDownloadStatus(QStringLiteral("queued"), {QStringLiteral("r_0"), QStringLiteral("missing")},
                                     at(9)));
  await(dao().setFilesDownloadStatus(QStringLiteral("failed"), {}, at(10)));  // nothing
  const auto byId =
      await(dao().resourceFilesByIds({QStringLiteral("r_0"), QStringLiteral("r_1"), QStringLiteral("missing")}));
  // Ids without a row have no entry in the map, so callers must not expect one entry for each id
  // they asked for.
  ASSERT_EQ(byId.size(), 2);
  EXPECT_EQ(byId.value(QStringLiteral("r_0")).downloadStatus, QStringLiteral("queued"));
  EXPECT_EQ(byId.value(QStringLiteral("r_0")).updatedAt, at(9));
  EXPECT_EQ(byId.value(QStringLiteral("r_1")).downloadStatus, QStringLiteral("not_downloaded"));
  EXPECT_TRUE(await(dao().resourceFilesByIds({})).isEmpty());
}

// A torrent may list more files than one statement binds: its lists go in slices, none lost at a seam.
TEST_F(ResourcesDaoTest, FileListsLongerThanOneStatementAreReadAndWrittenWhole) {
  await(dao().insertResource(resource(QStringLiteral("r"), QStringLiteral("h"), 1)));
  std::vector<ResourceFilesCompanion> files;
  QStringList ids;
  // 1001 is two rounds of 500 and one more, so a list of that length ends with a slice holding a
  // single id if it is cut at 500.
  for (qint64 i = 0; i < 1001; ++i) {
    files.push_back(file(QStringLiteral("r"), i));
    ids << QStringLiteral("r_%1").arg(i);
  }
  await(dao().insertResourceFiles(files));
  for (const qsizetype count : {qsizetype(500), qsizetype(501), qsizetype(1001)}) {
    const QStringList some = ids.mid(0, count);
    // The length doubles as the time stamp, so each round leaves its own mark: finding 501 on the
    // last id proves that this round reached it and that the value is not left over from the round
    // of 500.
    await(dao().setFilesDownloadStatus(QStringLiteral("queued"), some, at(count)));
    // All 1001 ids are asked for in each round, so the read is tested with the long list even
    // while the write uses a shorter one.
    const auto byId = await(dao().resourceFilesByIds(ids));
    ASSERT_EQ(byId.size(), 1001) << count;
    EXPECT_EQ(byId.value(some.last()).updatedAt, at(count)) << count;
    // The id at position count is the first one beyond the written part and must still have its
    // original time. In the last round no such id exists, and ids.at(1001) would be out of range,
    // hence the condition.
    if (count < 1001) EXPECT_EQ(byId.value(ids.at(count)).updatedAt, at(1)) << count;
  }
}

// Four rows cover the filters: "v" is in the vault, "a" is plain, "gone" is removed and "x"
// belongs to another user. Their update times 30, 20, 40 and 50 fix the expected order, newest
// first.
TEST_F(ResourcesDaoTest, ListsFilterByUserRemovalAndVault) {
  ResourcesCompanion vaulted = resource(QStringLiteral("v"), QStringLiteral("h1"), 30);
  vaulted.vaultFlag = true;
  await(dao().insertResource(vaulted));
  await(dao().insertResource(resource(QStringLiteral("a"), QStringLiteral("h2"), 20)));
  await(dao().insertResource(resource(QStringLiteral("gone"), QStringLiteral("h3"), 40, at(40))));
  ResourcesCompanion foreign = resource(QStringLiteral("x"), QStringLiteral("h4"), 50);
  foreign.userId = QStringLiteral("u2");
  await(dao().insertResource(foreign));

  auto ids = [](const std::vector<ResourceRow> &rows) {
    QStringList out;
    for (const auto &row : rows) out << row.id;
    return out;
  };
  const QString u1 = QStringLiteral("u1");
  // After the limit come two flags: the first lets vault rows in beside the others, the second
  // asks for vault rows alone. With both off, only rows outside the vault are listed.
  EXPECT_EQ(ids(await(dao().listByUser(u1, 50, true, false))), (QStringList{"v", "a"}));
  EXPECT_EQ(ids(await(dao().listByUser(u1, 50, false, false))), (QStringList{"a"}));
  EXPECT_EQ(ids(await(dao().listByUser(u1, 50, false, true))), (QStringList{"v"}));
  // The limit applies after sorting, so a limit of 1 gives the newest match, "v" at 30, and not
  // the first row inserted.
  EXPECT_EQ(ids(await(dao().listByUser(u1, 1, true, false))), (QStringList{"v"}));
  // The list for sync keeps removed rows, so "gone" leads it with time 40, while the user-facing
  // lists leave it out.
  EXPECT_EQ(ids(await(dao().listForSync(u1))), (QStringList{"gone", "v", "a"}));
  // Vault rows count as active and removed ones do not, which leaves "v" and "a".
  EXPECT_EQ(await(dao().countActive(u1)), 2);
  EXPECT_EQ(await(dao().countActive(QStringLiteral("nobody"))), 0);
  // A look-up by id has no user filter: it finds the row of u2 even though the rest of the test
  // works as u1.
  EXPECT_EQ(await(dao().findById(QStringLiteral("x")))->userId, QStringLiteral("u2"));
  EXPECT_FALSE(await(dao().findById(QStringLiteral("nope"))).has_value());
}

// Changing a resource's id must carry along every row that refers to it by that id, while
// references by file id stay as they are.
TEST_F(ResourcesDaoTest, RekeyMovesTheResourceItsFilesAndTasks) {
  await(dao().insertResource(resource(QStringLiteral("local"), QStringLiteral("h"), 1)));
  await(dao().insertResourceFiles({file(QStringLiteral("local"), 0)}));
  auto r = raw();
  r->exec(
      QStringLiteral("INSERT INTO tasks (id, resource_file_id, resource_id, created_at, updated_at) VALUES "
                     "('t', 'local_0', 'local', 0, 0)"));
  r->exec(QStringLiteral(
      "INSERT INTO local_files (resource_file_id, user_id, local_uri, updated_at) VALUES ('local_0', 'u1', '/f', 0)"));
  await(dao().rekeyResource(QStringLiteral("local"), QStringLiteral("local")));  // same id: nothing
  await(dao().rekeyResource(QStringLiteral("local"), QStringLiteral("server")));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT id FROM resources")), QStringLiteral("server"));
  // The file keeps its own id, "local_0", and only its resource changes. That is why the local
  // file row, which refers to the file id, needs no change.
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT id || ',' || resource_id FROM resource_files")),
            QStringLiteral("local_0,server"));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_id FROM tasks")), QStringLiteral("server"));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_file_id FROM local_files")), QStringLiteral("local_0"));

  // File ids keep the resource id they were first written with, so the old id can still be traced:
  // "local" finds "local_0", which now belongs to "server". The whole part before the index has to
  // match, so "loc" finds nothing.
  EXPECT_EQ(await(dao().resourceIdOfFilesWrittenAs(QStringLiteral("local"))), QStringLiteral("server"));
  EXPECT_FALSE(await(dao().resourceIdOfFilesWrittenAs(QStringLiteral("loc"))).has_value());

  // A vault item of the resource moves with it; without that the deferred check fails the commit.
  r->exec(
      QStringLiteral("INSERT INTO vault_items (id, user_id, resource_id, resource_file_id, local_file_id, created_at, "
                     "updated_at) VALUES ('v', 'u1', 'server', 'local_0', 'local_0', 0, 0)"));
  await(dao().rekeyResource(QStringLiteral("server"), QStringLiteral("again")));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_id FROM vault_items")), QStringLiteral("again"));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_id FROM resource_files")), QStringLiteral("again"));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_id FROM tasks")), QStringLiteral("again"));

  // A clash with an existing id fails the move as a whole.
  await(dao().insertResource(resource(QStringLiteral("taken"), QStringLiteral("h2"), 1)));
  // The id "taken" is already in use, so the move cannot finish. The task still pointing at
  // "again" shows that no half of the move was kept.
  EXPECT_FALSE(awaitFailure(dao().rekeyResource(QStringLiteral("again"), QStringLiteral("taken"))).isEmpty());
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT resource_id FROM tasks")), QStringLiteral("again"));
}

// Local files are keyed by the resource file they hold, so there is at most one row for each file,
// whoever owns it.
TEST_F(ResourcesDaoTest, LocalFilesRegisterLookUpAndDelete) {
  auto &files = db_->localFilesDao();
  LocalFilesCompanion a;
  a.resourceFileId = QStringLiteral("r_0");
  a.userId = QStringLiteral("u1");
  a.localUri = QStringLiteral("/d/a.mkv");
  a.updatedAt = at(1);
  await(files.upsert(a));
  auto stored = await(files.findByResourceFile(QStringLiteral("r_0")));
  ASSERT_TRUE(stored.has_value());
  // Size and the exists flag were not set: an unset size is 0, and a newly registered file counts
  // as existing.
  EXPECT_EQ(stored->size, 0);
  EXPECT_TRUE(stored->exists);

  a.size = qint64{700};
  await(files.upsert(a));  // same resource file: the row is updated, not doubled
  // Copies of the first set carry its size of 700 along unless it is replaced. u1 ends up with 700
  // and 300, which makes 1000, and the 700 of u2 must not be added.
  LocalFilesCompanion b = a;
  b.resourceFileId = QStringLiteral("r_1");
  b.size = qint64{300};
  await(files.upsert(b));
  LocalFilesCompanion other = a;
  other.resourceFileId = QStringLiteral("x_0");
  other.userId = QStringLiteral("u2");
  await(files.upsert(other));
  EXPECT_EQ(await(files.existingBytesOfUser(QStringLiteral("u1"))), 1000);
  // A file marked as missing keeps its row but drops out of the sum, so 1000 falls to 700; the map
  // below still returns it, with the flag off.
  await(files.setExists(QStringLiteral("r_1"), false, at(5)));
  EXPECT_EQ(await(files.existingBytesOfUser(QStringLiteral("u1"))), 700);
  EXPECT_EQ(await(files.existingBytesOfUser(QStringLiteral("nobody"))), 0);

  EXPECT_TRUE(await(files.mapByResourceFileIds({})).isEmpty());
  const auto map =
      await(files.mapByResourceFileIds({QStringLiteral("r_0"), QStringLiteral("r_1"), QStringLiteral("none")}));
  EXPECT_EQ(map.size(), 2);
  EXPECT_FALSE(map.value(QStringLiteral("r_1")).exists);

  await(files.deleteByResourceFile(QStringLiteral("r_0")));
  await(files.deleteByResourceFile(QStringLiteral("r_0")));  // nothing left: no error
  EXPECT_FALSE(await(files.findByResourceFile(QStringLiteral("r_0"))).has_value());
  EXPECT_TRUE(await(files.findByResourceFile(QStringLiteral("r_1"))).has_value());
}

TEST_F(ResourcesDaoTest, VaultItemsFollowTheirResource) {
  await(dao().insertResource(resource(QStringLiteral("r1"), QStringLiteral("h1"), 1)));
  await(dao().insertResource(resource(QStringLiteral("r2"), QStringLiteral("h2"), 1)));
  auto r = raw();
  // The third argument fills both the resource file and the local file column, since '%3' appears
  // twice and arg() replaces each occurrence.
  const auto insert = [](const char *id, const char *resource, const char *file) {
    return QStringLiteral(
               "INSERT INTO vault_items (id, user_id, resource_id, resource_file_id, local_file_id, "
               "created_at, updated_at) VALUES ('%1', 'u1', '%2', '%3', '%3', 0, 0)")
        .arg(QString::fromUtf8(id), QString::fromUtf8(resource), QString::fromUtf8(file));
  };
  // SQLite enforces foreign keys per connection, so the inserts run as jobs on the database under
  // test and not on the raw handle.
  await(jobTask(*db_, [insert](Connection &c) {
    c.execute(insert("v1", "r1", "r1_0"));
    c.execute(insert("v2", "r2", "r2_0"));
  }));
  // No resource behind it, or a second item for one file: refused.
  EXPECT_FALSE(
      awaitFailure(jobTask(*db_, [insert](Connection &c) { c.execute(insert("v3", "missing", "m_0")); })).isEmpty());
  // This item has a fresh id and a resource that exists, so what stands in its way is the file
  // "r1_0", already taken by v1.
  EXPECT_FALSE(
      awaitFailure(jobTask(*db_, [insert](Connection &c) { c.execute(insert("v4", "r1", "r1_0")); })).isEmpty());

  await(db_->vaultItemsDao().deleteByResource(QStringLiteral("r1")));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT group_concat(id) FROM vault_items")), QStringLiteral("v2"));
  // Only the resource is deleted here, by a plain statement. The vault item goes with it through
  // the foreign key, so no DAO call is needed to clean it up.
  await(jobTask(*db_, [](Connection &c) { c.execute(QStringLiteral("DELETE FROM resources WHERE id = 'r2'")); }));
  EXPECT_EQ(r->scalar(QStringLiteral("SELECT count(*) FROM vault_items")), QStringLiteral("0"));
}

}  // namespace
}  // namespace ovra::db::testing
