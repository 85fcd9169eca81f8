// Leaving the account: sign-out whatever the service says, deactivation only once it agreed.
#include "auth_test_support.h"

#include "app/account/domain/rights/membership.h"
#include "app/data/daos/membership_dao.h"
#include "app/data/daos/resources_dao.h"

namespace ovra::auth_test {
namespace {

using testing::awaitTask;
using testing::FakeReply;

// Sets up local data of both kinds, the rows that go with the session and those that outlive it,
// and counts how often the session-end hook runs.
class SignOutTest : public AuthFixture {
 protected:
  // A signed-in user with a membership row (purged at sign-out) and a resource (kept).
  void SetUpSignedInUser() {
    // Comes first, since the rows below are stored for u-1, the user this signs in.
    signIn();
    deviceId = awaitTask(session.deviceId());
    Membership m;
    m.id = QStringLiteral("m-1");
    m.userId = QStringLiteral("u-1");
    m.tier = MembershipTier::vip;
    awaitTask(database->membershipDao().upsertMembership(m.toCompanion()));
    // The resource also belongs to u-1, so its survival shows that the purge goes by table and not
    // by owner alone.
    db::ResourcesCompanion resource;
    resource.id = QStringLiteral("r-1");
    resource.userId = QStringLiteral("u-1");
    resource.infoHash = QStringLiteral("aa");
    resource.createdAt = QDateTime::currentDateTimeUtc();
    resource.updatedAt = QDateTime::currentDateTimeUtc();
    awaitTask(database->resourcesDao().insertResource(resource));
  }
  bool membershipStored() {
    return awaitTask(database->membershipDao().latestMembership(QStringLiteral("u-1"))).has_value();
  }
  bool resourceStored() { return awaitTask(database->resourcesDao().findById(QStringLiteral("r-1"))).has_value(); }

  QString deviceId;
  // Raised by the hook, which each test sets itself; without one the counter stays 0.
  int sessionEnds = 0;
};

TEST_F(SignOutTest, AnUnreachableServiceStillSignsOutAndPurgesOnlyTheUsersRows) {
  SetUpSignedInUser();
  auth->setSessionEndHook([this] { ++sessionEnds; });
  // The reply is dropped for each attempt, because Qt may resend a request whose connection was
  // closed.
  service.script("POST", QStringLiteral("/auth/logout"), FakeReply::dropped(), -1);
  const Result<void> result = awaitTask(auth->signOut());
  // The failed call to the service is logged but not passed on: locally the user is signed out.
  ASSERT_TRUE(result.isSuccess());
  EXPECT_EQ(logged(QStringLiteral("account.repository"),
                   QStringLiteral("server logout unavailable, clear local session only")),
            1);
  EXPECT_EQ(logged(QStringLiteral("auth.service"), QStringLiteral("signed out")), 1);
  EXPECT_FALSE(secret("auth_token").has_value());
  EXPECT_FALSE(secret("auth_refresh_token").has_value());
  EXPECT_FALSE(awaitTask(session.currentUserId()).has_value());
  // The same device id as before the sign-out, so the next login comes from a known device.
  EXPECT_EQ(awaitTask(session.deviceId()), deviceId);
  EXPECT_FALSE(membershipStored());
  EXPECT_TRUE(resourceStored());
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), SessionRefreshStatus::none);
  // Exactly one call; running the hook twice would fail here too.
  EXPECT_EQ(sessionEnds, 1) << "the vault is locked once the session ended";
}

TEST_F(SignOutTest, WithoutRefreshTokenTheLogoutBodyIsEmpty) {
  service.state().issueTokens();
  // Saves an access token without a refresh token, a state that signIn() does not produce.
  awaitTask(session.saveTokens(service.state().accessToken, std::nullopt));
  ASSERT_TRUE(awaitTask(auth->signOut()).isSuccess());
  const auto sent = service.received(QStringLiteral("/auth/logout"));
  ASSERT_EQ(sent.size(), 1);
  // The body is an empty object, not a refreshToken key with null or "".
  EXPECT_EQ(sent[0].json(), nlohmann::json::object());
  EXPECT_FALSE(secret("auth_token").has_value());
}

TEST_F(SignOutTest, AWrongDeactivationPasswordChangesNothingLocal) {
  const QString id =
      service.state().addAccount(QStringLiteral("a@b.test"), QStringLiteral("right-password"), QStringLiteral("A"));
  SetUpSignedInUser();
  // Ties the service's session to the account just added, so its password decides. The local user
  // stays u-1.
  service.state().sessionUserId = id;
  auth->setSessionEndHook([this] { ++sessionEnds; });

  const Result<void> refused = awaitTask(auth->deactivate(QStringLiteral("wrong-password")));
  // A deactivation needs the service's consent, unlike a sign-out, so its refusal reaches the
  // caller.
  ASSERT_TRUE(refused.isFailure());
  const auto *apiError = dynamic_cast<const ApiError *>(refused.error().get());
  ASSERT_NE(apiError, nullptr);
  EXPECT_EQ(apiError->serverCode(), QStringLiteral("INVALID_CREDENTIALS"));
  EXPECT_TRUE(secret("auth_token").has_value());
  EXPECT_EQ(awaitTask(session.currentUserId()), QStringLiteral("u-1"));
  EXPECT_TRUE(membershipStored());
  // The hook must not run while the session goes on.
  EXPECT_EQ(sessionEnds, 0);
  EXPECT_EQ(logged(QStringLiteral("account.repository"), QStringLiteral("deactivate account failed")), 1);
  EXPECT_EQ(logged(QStringLiteral("auth.service"), QStringLiteral("deactivate account failed")), 1);

  // The same session then deactivates with the right password, which shows that the refusal left
  // it usable. Now the local data goes as it does after a sign-out, and the resource stays.
  ASSERT_TRUE(awaitTask(auth->deactivate(QStringLiteral("right-password"))).isSuccess());
  EXPECT_FALSE(secret("auth_token").has_value());
  EXPECT_FALSE(membershipStored());
  EXPECT_TRUE(resourceStored());
  EXPECT_EQ(sessionEnds, 1);
}

}  // namespace
}  // namespace ovra::auth_test
