/*
 * Runs vault moves and resource edits against the real database and the fake service. Each action
 * changes the local tables first and tells the service afterwards, so tests read rows at once but
 * wait for the service's state or a log record. A resource can be moved in while the vault is
 * locked, but moving it out needs vaultSession->unlock() first.
 */
#include "vault_test_fixture.h"

namespace ovra::restest {
namespace {

class VaultServiceTest : public VaultFixture {
 protected:
  // The flag comes back as the text "1" or "0", and as an empty string when there is no such row.
  QString vaultFlagOf(const QString &id) {
    return scalar(QStringLiteral("SELECT vault_flag FROM resources WHERE id = '%1'").arg(id));
  }
  // Keeps the order of the list. With vaultOnly false, resources in the vault are left out, so an
  // id shows up in one of the two lists and not in both.
  QStringList listedIds(bool vaultOnly) {
    const auto listed = awaitTask(repo->listResources(50, false, vaultOnly));
    QStringList ids;
    for (const Resource &r : listed.value()) ids << r.id;
    return ids;
  }
};

TEST_F(VaultServiceTest, MovesInAndOutWithTheLockAndTheAlreadyAnswers) {
  signIn();
  storeLocal(QStringLiteral("r1"), hashOf(1), 10);
  storeLocal(QStringLiteral("r2"), hashOf(2), 20);
  // The service holds r1 as well, so the flag pushed by the move has a record to land on.
  service.state().resources.push_back(remote(QStringLiteral("r1"), hashOf(1), 10));

  const auto in = awaitTask(vault->moveIn(QStringLiteral("r1")));
  ASSERT_TRUE(in.isSuccess());
  // A default result means that the move really took place. The first field is set when the
  // resource was already in the vault, the second when it was already out.
  EXPECT_EQ(in.value(), VaultMoveResult{});
  EXPECT_EQ(vaultFlagOf(QStringLiteral("r1")), QStringLiteral("1"));
  // The newest change moves to the top, and out of the cloud list into the vault list.
  EXPECT_EQ(listedIds(false), QStringList{QStringLiteral("r2")});
  EXPECT_EQ(awaitTask(vault->listVault()).value().front().id, QStringLiteral("r1"));
  // The push may still be running when moveIn returns, so the service's copy is polled instead of
  // read once.
  EXPECT_TRUE(waitUntil([&] { return service.state().resources[0]["vaultFlag"] == true; }));
  EXPECT_EQ(awaitTask(vault->moveIn(QStringLiteral("r1"))).value(), (VaultMoveResult{true, false}));

  // Locked, the move out is refused and nothing changes.
  exec(QStringLiteral(
      "INSERT INTO vault_items (id, user_id, resource_id, resource_file_id, local_file_id, name, size, type, "
      "created_at, updated_at) "
      "VALUES ('v1', 'u1', 'r1', 'r1_0', 'r1_0', 'n', 1, 'video', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z')"));
  // Nothing has unlocked the session yet; the move in above went through in this same state.
  const auto locked = awaitTask(vault->moveOut(QStringLiteral("r1")));
  ASSERT_TRUE(locked.isFailure());
  EXPECT_EQ(locked.error()->code(), AppErrorCode::vaultLocked);
  EXPECT_EQ(vaultFlagOf(QStringLiteral("r1")), QStringLiteral("1"));

  vaultSession->unlock();
  EXPECT_EQ(awaitTask(vault->moveOut(QStringLiteral("r1"))).value(), VaultMoveResult{});
  EXPECT_EQ(vaultFlagOf(QStringLiteral("r1")), QStringLiteral("0"));
  // Moving out also deletes the vault_items rows of the resource, here the one inserted above.
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM vault_items WHERE resource_id = 'r1'")), QStringLiteral("0"));
  EXPECT_EQ(awaitTask(vault->moveOut(QStringLiteral("r1"))).value(), (VaultMoveResult{false, true}));
  EXPECT_EQ(vaultMoveToast(false, {false, true}), QStringLiteral("这个资源已经不在保险箱里"));
}

TEST_F(VaultServiceTest, SwitchedOffOrSignedOutFailsBeforeReadingTheResource) {
  // No such resource exists, so getting the sign-in message shows that this check runs before any
  // lookup. The same id serves the disabled checks below.
  const auto signedOut = awaitTask(vault->moveIn(QStringLiteral("missing")));
  ASSERT_TRUE(signedOut.isFailure());
  EXPECT_EQ(signedOut.error()->message(), QStringLiteral("请先登录后再使用保险箱"));

  signIn();
  setConfig({{"vault.enabled", false}});
  for (const auto &result :
       {awaitTask(vault->moveIn(QStringLiteral("missing"))), awaitTask(vault->moveOut(QStringLiteral("missing")))}) {
    ASSERT_TRUE(result.isFailure());
    EXPECT_EQ(result.error()->code(), AppErrorCode::vaultDisabled);
  }
  const auto listed = awaitTask(vault->listVault());
  ASSERT_TRUE(listed.isFailure());
  EXPECT_EQ(listed.error()->code(), AppErrorCode::vaultDisabled);
}

TEST_F(VaultServiceTest, OfflineMoveStaysLocalAndIsLogged) {
  signIn();
  storeLocal(QStringLiteral("r1"), hashOf(1), 10);
  // The service refuses the flag once. The move must still succeed, with the refusal left to the
  // log.
  service.script("POST", QStringLiteral("/resources/r1/vault"), testing::FakeReply::json(503, {{"message", "down"}}));
  ASSERT_TRUE(awaitTask(vault->moveIn(QStringLiteral("r1"))).isSuccess());
  EXPECT_EQ(listedIds(true), QStringList{QStringLiteral("r1")});
  EXPECT_TRUE(
      waitUntil([&] { return !sink->find(QStringLiteral("resource vault flag synced locally only")).empty(); }));
}

TEST_F(VaultServiceTest, RemoveAndRenameWriteLocallyFirst) {
  signIn();
  storeLocal(QStringLiteral("r1"), hashOf(1), 10, 2);
  exec(
      QStringLiteral("INSERT INTO local_files (resource_file_id, user_id, local_uri, size, \"exists\", updated_at) "
                     "VALUES ('r1_0', 'u1', '/tmp/x', 100, 1, '2020-01-01T00:00:00Z')"));
  // The new name comes first and the id second, the reverse of api->rename. Both are strings, so
  // swapping them would compile. Spaces around the name are trimmed before it is stored.
  ASSERT_TRUE(awaitTask(edits->rename(QStringLiteral("  新名字 "), QStringLiteral("r1"))).isSuccess());
  EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM resources WHERE id = 'r1'")), QStringLiteral("新名字"));
  // Trimming leaves nothing of this name, so it is refused.
  const auto blank = awaitTask(edits->rename(QStringLiteral("  "), QStringLiteral("r1")));
  ASSERT_TRUE(blank.isFailure());
  EXPECT_EQ(blank.error()->message(), QStringLiteral("资源名称不能为空"));

  ASSERT_TRUE(awaitTask(edits->removeFromCloud(QStringLiteral("r1"))).isSuccess());
  EXPECT_TRUE(listedIds(false).isEmpty());
  // Removing marks the row as deleted instead of dropping it. The two file rows and the record of
  // the local file also stay, as the next checks show.
  EXPECT_EQ(scalar(QStringLiteral("SELECT status FROM resources WHERE id = 'r1'")), QStringLiteral("deleted"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM resource_files WHERE resource_id = 'r1'")),
            QStringLiteral("2"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM local_files")), QStringLiteral("1"));
}

}  // namespace
}  // namespace ovra::restest
