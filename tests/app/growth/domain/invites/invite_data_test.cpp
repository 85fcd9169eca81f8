// The invitations as read from the service, kept in a real SQLite file and read back, and the overview
// with its fallback to the stored records.
#include "app/data/app_database.h"
#include "app/data/daos/invites_dao.h"
#include "app/growth/domain/invites/invite_service.h"
#include "app/growth/growth_test_fixture.h"

#include <QTemporaryDir>

namespace ovra {
namespace {

using growthtest::awaitTask;
using testing::FakeReply;
using J = nlohmann::json;

// The code is a by-value parameter, so it lives in the coroutine's own frame. A coroutine lambda
// reading a capture would depend on the lambda object outliving the task.
QCoro::Task<std::optional<QString>> fixedInviteCode(std::optional<QString> code) { co_return code; }

// Builds the whole chain for each test: a database in a temporary directory, the repository over
// its DAO and the service API, and the invite service on top. A test sets what the service will
// answer, syncs, and then reads the stored rows back.
class InviteDataTest : public growthtest::ServiceFixture {
 protected:
  void SetUp() override {
    // A failed assertion returns from SetUp, so nothing is built on an unusable directory.
    ASSERT_TRUE(dir.isValid());
    ServiceFixture::SetUp();
    database = awaitTask(db::AppDatabase::open(dir.path()));
    // The user id is fetched through a callback, which lets the tests sign in or out after the
    // repository exists.
    repository = std::make_unique<InviteRepository>(database->invitesDao(), InvitesApi(*client),
                                                    [this] { return session.currentUserId(); });
    // userCode is read at each call, so a test can change or reset it later.
    invites = std::make_unique<InviteService>(*repository, [this] { return fixedInviteCode(userCode); });
  }
  // Changes only what the service will answer; the table stays as it is until the next sync.
  void answerList(const J &items) { service.state().growth["invites"] = items; }
  std::vector<Invite> stored() { return awaitTask(repository->localInvites(100)).value(); }

  // Each member depends on those above it. Destruction runs in reverse, so the services go before
  // the database and the directory goes last.
  QTemporaryDir dir;
  std::shared_ptr<db::AppDatabase> database;
  std::unique_ptr<InviteRepository> repository;
  std::unique_ptr<InviteService> invites;
  std::optional<QString> userCode = QStringLiteral("OVRA8K2Q");
};

TEST(InviteRecords, lenientReading) {
  // Status names are matched with their case, so "REWARDED" is not recognised and falls back to
  // pending, as the unknown "paid" does.
  const Invite capitals = Invite::fromJson(J{{"id", "a"}, {"status", "REWARDED"}});
  EXPECT_EQ(capitals.status, InviteStatus::pending);
  EXPECT_EQ(Invite::fromJson(J{{"status", "paid"}}).status, InviteStatus::pending);
  EXPECT_EQ(Invite::fromJson(J{{"status", "rejected"}}).status, InviteStatus::rejected);
  EXPECT_EQ(capitals.createdAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
  // The snake_case keys are accepted too, and a number may arrive as text: "30" reads as 30.
  const Invite snake = Invite::fromJson(J{{"inviter_id", "u1"}, {"invitee_id", "u9"}, {"reward_crystal", "30"}});
  EXPECT_EQ(snake.inviterUserId, QStringLiteral("u1"));
  EXPECT_EQ(snake.inviteeUserId, std::optional<QString>(QStringLiteral("u9")));
  EXPECT_EQ(snake.rewardCrystal, 30);
  EXPECT_EQ(capitals.toString(), QStringLiteral("Invite(a, pending, reward: 0 crystals)"));

  const InviteRules defaults = InviteSummary::fromJson(J{{"total", 2}}).rules;
  // A summary without rules still gets a full set of them, so callers need no check for missing
  // rules.
  EXPECT_EQ(defaults, (InviteRules{60, 30, true, false, 7, 3, 1800}));
  EXPECT_EQ(InviteSummary::fromJson(J{{"rules", "broken"}}).rules, InviteRules{});
  // The text "yes" counts as true, and a number replaces the default of its own field only.
  const InviteRules snakeRules = InviteRules::fromJson(J{{"ip_check", "yes"}, {"min_usage_minutes", 45}});
  EXPECT_TRUE(snakeRules.ipCheck);
  EXPECT_EQ(snakeRules.minUsageMinutes, 45);
}

TEST_F(InviteDataTest, syncStoresTheAnswerAndKeepsRowsTheServiceNoLongerLists) {
  signIn(QStringLiteral("u1"));
  answerList(J::array({{{"id", "i1"},
                        {"inviterUserId", "u1"},
                        {"status", "pending"},
                        {"signupSource", "poster"},
                        {"createdAt", "2026-12-01T08:00:00Z"}}}));
  ASSERT_TRUE(awaitTask(invites->syncInvites()).isSuccess());
  EXPECT_EQ(service.received(QStringLiteral("/invites")).first().query.queryItemValue(QStringLiteral("limit")),
            QStringLiteral("100"));

  // The same record again with new values: one row, holding the second answer.
  answerList(J::array({{{"id", "i1"},
                        {"inviterUserId", "u1"},
                        {"status", "qualified"},
                        {"rewardCrystal", 50},
                        {"rewardFirstCrystal", 50},
                        {"createdAt", "2026-12-01T08:00:00Z"},
                        {"firstRewardedAt", "2026-12-02T09:30:00+08:00"},
                        {"retentionDueAt", 1796601600000LL}}}));
  ASSERT_TRUE(awaitTask(invites->syncInvites()).isSuccess());
  std::vector<Invite> rows = stored();
  // Rows are keyed by id, so syncing the same invite twice updates it instead of adding a second
  // one.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].status, InviteStatus::qualified);
  EXPECT_EQ(rows[0].rewardCrystal, 50);
  // The offset is converted to UTC: 09:30 at +08:00 is 01:30 on the same day.
  EXPECT_EQ(rows[0].firstRewardedAt, std::optional<QDateTime>(QDateTime(QDate(2026, 12, 2), QTime(1, 30), Qt::UTC)));
  // A time may also come as a number of milliseconds since the epoch.
  EXPECT_EQ(rows[0].retentionDueAt, std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(1796601600000LL, Qt::UTC)));
  EXPECT_EQ(rows[0].signupSource, std::nullopt);  // not read back

  // An empty answer writes nothing and the row stays; a failed one leaves the table too.
  sink->clear();
  answerList(J::array());
  ASSERT_TRUE(awaitTask(invites->syncInvites()).isSuccess());
  const auto synced = sink->find(QStringLiteral("invites synced"), QStringLiteral("invite.repository"));
  ASSERT_EQ(synced.size(), 1u);
  // The fallback of -1 keeps a log entry without a count from passing as a count of 0.
  EXPECT_EQ(synced[0].data.value("count", -1), 0);
  service.script("GET", "/invites", FakeReply::json(503, {{"message", "维护中"}}));
  EXPECT_TRUE(awaitTask(invites->syncInvites()).isFailure());
  EXPECT_TRUE(sink->contains(QStringLiteral("sync invites failed")));
  // Neither an empty list nor a failed request is taken as a deletion.
  EXPECT_EQ(stored().size(), 1u);
}

TEST_F(InviteDataTest, localRecordsAreTheUsersNewestHundred) {
  signIn(QStringLiteral("u1"));
  J items = J::array();
  // The invites are one minute apart, with n0 the oldest and n104 the newest.
  for (int i = 0; i < 105; ++i)
    items.push_back(
        {{"id", "n" + std::to_string(i)},
         {"inviterUserId", "u1"},
         {"createdAt",
          QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60).toString(Qt::ISODate).toStdString()}});
  // Newer than all the others, so it would come first if the query did not filter by inviter.
  items.push_back({{"id", "other"}, {"inviterUserId", "u2"}, {"createdAt", "2027-01-01T00:00:00Z"}});
  std::vector<db::InvitesCompanion> rows;
  for (const J &item : items) rows.push_back(Invite::fromJson(item).toCompanion());
  // Written through the DAO directly, so the test covers the local query without a sync.
  awaitTask(database->invitesDao().upsertInvites(rows));
  const std::vector<Invite> local = awaitTask(invites->localInvites()).value();
  ASSERT_EQ(local.size(), 100u);
  EXPECT_EQ(local.front().id, QStringLiteral("n104"));
  // The newest 100 of 105 run from n104 down to n5; n0 to n4 are cut off.
  EXPECT_EQ(local.back().id, QStringLiteral("n5"));

  awaitTask(session.setCurrentUserId(std::nullopt));
  // The rows are still in the table, but without a user the answer is an empty list, and a
  // success.
  EXPECT_TRUE(awaitTask(invites->localInvites()).value().empty());
}

TEST_F(InviteDataTest, theOverviewComesFromTheSummaryElseFromTheStoredRecords) {
  signIn(QStringLiteral("u1"));
  service.state().growth["inviteSummary"] = {
      {"total", 9}, {"earned_crystal", 400}, {"dailyLimit", 20}, {"rules", {{"ipCheck", true}}}};
  InviteOverview fromService = awaitTask(invites->computeOverview()).value();
  // The code comes from the callback given to the service; the summary above holds none.
  EXPECT_EQ(fromService.inviteCode, QStringLiteral("OVRA8K2Q"));
  EXPECT_EQ(fromService.total, 9);
  EXPECT_EQ(fromService.earnedCrystal, 400);
  EXPECT_TRUE(fromService.rules.ipCheck);

  // Three stages of the same 50 + 30 reward: nothing paid, the first part paid, and both parts
  // paid.
  answerList(J::array({
      {{"id", "p"},
       {"inviterUserId", "u1"},
       {"status", "pending"},
       {"rewardFirstCrystal", 50},
       {"rewardRetentionCrystal", 30}},
      {{"id", "q"},
       {"inviterUserId", "u1"},
       {"status", "qualified"},
       {"rewardFirstCrystal", 50},
       {"rewardRetentionCrystal", 30},
       {"firstRewardedAt", "2026-12-02T00:00:00Z"}},
      {{"id", "r"},
       {"inviterUserId", "u1"},
       {"status", "rewarded"},
       {"rewardFirstCrystal", 50},
       {"rewardRetentionCrystal", 30},
       {"firstRewardedAt", "2026-12-02T00:00:00Z"},
       {"retentionRewardedAt", "2026-12-09T00:00:00Z"}},
  }));
  // The fallback reads only stored rows, so they have to be synced before the summary fails.
  ASSERT_TRUE(awaitTask(invites->syncInvites()).isSuccess());
  service.script("GET", "/invites/summary", FakeReply::json(500, {{"message", "down"}}));
  userCode.reset();
  const InviteOverview local = awaitTask(invites->computeOverview()).value();
  InviteOverview expected;
  expected.total = 3;
  expected.pending = 1;
  expected.qualified = 1;
  expected.rewarded = 1;
  // Parts count as earned once they have a reward time: 50 for q and 50 + 30 for r make 130.
  expected.earnedCrystal = 130;
  // This is q's 30. The 30 of p is left out because its first part has not been paid yet.
  expected.pendingRetentionCrystal = 30;
  // Comparing the whole object also shows that the code is empty and the rules are back at their
  // defaults, with nothing carried over from the earlier summary.
  EXPECT_EQ(local, expected);
  // The failed request is visible only in the log, since the caller still gets a successful
  // overview.
  EXPECT_TRUE(sink->contains(QStringLiteral("fetch invite summary failed")));
}

}  // namespace
}  // namespace ovra
