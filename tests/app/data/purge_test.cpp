// Sign-out purge: exactly one user's rows of the eleven per-user tables, in one transaction.
#include "data_test_support.h"

namespace ovra::db::testing {
namespace {

// Seeds the same set of rows for two users, u1 and u2, plus rows that belong to neither, so that a
// test can purge u1 and use everything else as the control group.
class PurgeTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    auto r = raw();
    // BEGIN and COMMIT only pair up on one connection, so the handle is kept in r for the whole
    // seed instead of calling raw() for each statement.
    r->exec(QStringLiteral("BEGIN"));
    for (const char *user : {"u1", "u2"}) {
      const QString u = QString::fromUtf8(user);
      // Ids and unique-looking keys carry the user in their text, such as 'd-u1' and 'k-u1', so
      // the second round of the loop does not collide with the first.
      const QStringList rows{
          "INSERT INTO users (id, created_at, updated_at) VALUES ('%1', 0, 0)",
          "INSERT INTO devices (id, user_id, platform, created_at) VALUES ('d-%1', '%1', 'linux', 0)",
          "INSERT INTO membership_snapshot (id, user_id, updated_at) VALUES ('m-%1', '%1', 0)",
          "INSERT INTO capacity_snapshot (id, user_id, start_at, expire_at, updated_at) VALUES ('c-%1', '%1', 0, 0, 0)",
          "INSERT INTO ad_reward_grants (id, user_id, kind, verification_id, server_verified_at, granted_at, "
          "expires_at, "
          "created_at) VALUES ('g-%1', '%1', 'concurrency', 'v-%1', 0, 0, 0, 0)",
          "INSERT INTO subtitle_cache (id, user_id, resource_file_id, created_at) VALUES ('s-%1', '%1', 'f', 0)",
          "INSERT INTO messages (id, user_id, type, title, body, published_at, updated_at) VALUES ('msg-%1', '%1', "
          "'system', 't', 'b', 0, 0)",
          "INSERT INTO ad_events (id, user_id, event_type, idempotency_key, occurred_at) VALUES ('a-%1', '%1', "
          "'request', 'k-%1', 0)",
          "INSERT INTO analytics_events (id, user_id, name, occurred_at) VALUES ('e-%1', '%1', 'app_open', 0)",
          "INSERT INTO analytics_event_properties (event_id, key, value) VALUES ('e-%1', 'tab', 'home')",
          "INSERT INTO invites (id, inviter_user_id, invitee_user_id, created_at) VALUES ('i-%1', '%1', 'friend', 0)",
          "INSERT INTO resources (id, user_id, info_hash, created_at, updated_at) VALUES ('r-%1', '%1', 'h', 0, 0)",
          "INSERT INTO tasks (id, user_id, resource_file_id, created_at, updated_at) VALUES ('t-%1', '%1', 'f', 0, 0)",
          "INSERT INTO local_files (resource_file_id, user_id, local_uri, updated_at) VALUES ('r-%1_0', '%1', '/x', 0)",
          "INSERT INTO vault_items (id, user_id, resource_id, resource_file_id, local_file_id, created_at, updated_at) "
          "VALUES ('v-%1', '%1', 'r-%1', 'r-%1_0', 'r-%1_0', 0, 0)",
      };
      // One arg() call replaces every %1 in the text, so a single argument fills both the id and
      // the owner: for u1, 'r-%1_0' becomes 'r-u1_0'.
      for (const QString &row : rows) r->exec(row.arg(u));
    }
    // Rows recorded while nobody was signed in, and an invite in which u1 is only the invitee.
    r->exec(QStringLiteral("INSERT INTO analytics_events (id, name, occurred_at) VALUES ('e-anon', 'app_start', 0)"));
    // A property names only its event, not a user, so whether it is purged depends on the owner of
    // that event; this one hangs on an event without an owner.
    r->exec(
        QStringLiteral("INSERT INTO analytics_event_properties (event_id, key, value) VALUES ('e-anon', 'k', 'v')"));
    r->exec(
        QStringLiteral("INSERT INTO ad_events (id, event_type, idempotency_key, occurred_at) VALUES ('a-anon', "
                       "'click', 'k-anon', 0)"));
    // With this row u2 is the inviter of two invites, 'i-u2' and 'i-by-u2', which is where the
    // expected 2 for invites comes from.
    r->exec(QStringLiteral(
        "INSERT INTO invites (id, inviter_user_id, invitee_user_id, created_at) VALUES ('i-by-u2', 'u2', 'u1', 0)"));
    // Configs and local settings are seeded without any user, one row each, and have to outlive
    // every purge.
    r->exec(QStringLiteral("INSERT INTO configs (id, updated_at) VALUES ('client', 0)"));
    r->exec(QStringLiteral("INSERT INTO local_settings (key, value, updated_at) VALUES ('k', 'v', 0)"));
    r->exec(QStringLiteral("COMMIT"));
  }

  // Every row of every table, as text: the whole store in one comparable value.
  QStringList snapshot() {
    QStringList out;
    auto r = raw();
    // Table names come from the schema itself, so a table added later is covered without a change
    // here. Each row adds its table, row id and the table's row count: two users with row ids 1
    // and 2 give "users/1:2" and "users/2:2". An empty table adds nothing.
    for (const QString &table : r->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                                         "name NOT LIKE 'sqlite_%' ORDER BY name")))
      for (const QString &row : r->column(
               QStringLiteral("SELECT quote(rowid) || ':' || count(*) OVER () FROM \"%1\" ORDER BY rowid").arg(table)))
        out << table + QLatin1Char('/') + row;
    return out;
  }
  // The scalar comes back as text, which is why the expected counts in these tests are strings.
  QString count(const QString &sql) { return raw()->scalar(sql); }
};

TEST_F(PurgeTest, RemovesExactlyTheUsersRows) {
  await(db_->purgeUserData(QStringLiteral("u1")));
  struct Case {
    const char *table;
    const char *userColumn;
    const char *leftForU1;
    const char *leftForU2;
  };
  // The owner column differs by table: users are matched by their own id and invites by the
  // inviter, so an invite that u1 merely received counts for u2.
  const Case cases[] = {
      {"users", "id", "0", "1"},
      {"devices", "user_id", "0", "1"},
      {"membership_snapshot", "user_id", "0", "1"},
      {"capacity_snapshot", "user_id", "0", "1"},
      {"ad_reward_grants", "user_id", "0", "1"},
      {"subtitle_cache", "user_id", "0", "1"},
      {"messages", "user_id", "0", "1"},
      {"ad_events", "user_id", "0", "1"},
      {"analytics_events", "user_id", "0", "1"},
      {"invites", "inviter_user_id", "0", "2"},
      // Device data of the user stays for the next sign-in.
      {"resources", "user_id", "1", "1"},
      {"tasks", "user_id", "1", "1"},
      {"local_files", "user_id", "1", "1"},
      {"vault_items", "user_id", "1", "1"},
  };
  for (const Case &c : cases) {
    // Table and column names cannot be bound as SQL parameters, so they are put into the text; the
    // values all come from the fixed list above.
    const QString sql = QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = '%3'");
    EXPECT_EQ(count(sql.arg(QString::fromUtf8(c.table), QString::fromUtf8(c.userColumn), QStringLiteral("u1"))),
              QString::fromUtf8(c.leftForU1))
        << c.table;
    EXPECT_EQ(count(sql.arg(QString::fromUtf8(c.table), QString::fromUtf8(c.userColumn), QStringLiteral("u2"))),
              QString::fromUtf8(c.leftForU2))
        << c.table;
  }
  // The inner query sorts before group_concat joins the ids, which keeps the text stable. The
  // property of 'e-u1' has to be gone along with its event, while those of the ownerless event and
  // of u2 remain.
  EXPECT_EQ(
      count(QStringLiteral(
          "SELECT group_concat(event_id) FROM (SELECT event_id FROM analytics_event_properties ORDER BY event_id)")),
      QStringLiteral("e-anon,e-u2"));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM ad_events WHERE user_id IS NULL")), QStringLiteral("1"));
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM invites WHERE id = 'i-by-u2'")), QStringLiteral("1"));
  // These are two strings joined, not a sum: "1" and "1" give "11", one row left in each table.
  EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM configs")) +
                count(QStringLiteral("SELECT count(*) FROM local_settings")),
            QStringLiteral("11"));

  // Again for the same user, and for a user without rows: nothing to do, no error.
  const QStringList before = snapshot();
  await(db_->purgeUserData(QStringLiteral("u1")));
  await(db_->purgeUserData(QStringLiteral("nobody")));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PurgeTest, FailureInTheLastStepLeavesEveryTableAsItWas) {
  // ABORT undoes only the statement that hit the trigger and leaves the transaction open, so rows
  // deleted from other tables before it come back only if the purge rolls the whole transaction
  // back.
  raw()->exec(QStringLiteral(
      "CREATE TRIGGER block_user_delete BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'blocked'); END"));
  const QStringList before = snapshot();
  // Looking for the trigger's own message makes sure the purge failed at the users row and not
  // earlier for some other reason.
  EXPECT_TRUE(awaitFailure(db_->purgeUserData(QStringLiteral("u1"))).contains(QStringLiteral("blocked")));
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PurgeTest, WatchersOfPurgedTablesHearOfItOnceCommitted) {
  // The query has no user filter, so it counts the seeded message of both users: 2 before the
  // purge and 1 after it.
  std::unique_ptr<WatchedQuery<qint64>> watch(db_->watch<qint64>([](Connection &c) {
    return readInteger(c.select(QStringLiteral("SELECT count(*) FROM messages")).front().at(0));
  }));
  // The first value arrives asynchronously. Without waiting for it here, the watcher might run its
  // first query after the purge and show 1 without ever having been notified.
  ASSERT_TRUE(spinUntil([&] { return watch->hasValue(); }));
  EXPECT_EQ(watch->current(), 2);
  await(db_->purgeUserData(QStringLiteral("u1")));
  EXPECT_TRUE(spinUntil([&] { return watch->current() == 1; }));
}

}  // namespace
}  // namespace ovra::db::testing
